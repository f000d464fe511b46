#pragma once

// The Load button in the face's own look: a push button (it sends its action when a
// press is released over it) drawn with the face's images, lit while it is held.

#include "platform/ui/Image.h"
#include "platform/ui/PushButton.h"

#include <memory>

class LoadButton : public quorvel::ui::PushButton {
public:
    explicit LoadButton(const quorvel::ui::Rect& frame);

    // Makes the class known to view descriptions ("class LoadButton").
    static void registerViewClass();

    void drawRect(const quorvel::ui::Rect& rect, quorvel::ui::GraphicsContext& context) override;

private:
    std::shared_ptr<quorvel::ui::Image> up_;
    std::shared_ptr<quorvel::ui::Image> down_;
};
