#pragma once

// A text field that shows a string: one or more lines (a line break starts a new
// line, long lines wrap), a font with its fallback, an optional background. It is a
// read-out: typing into it is not supported.

#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/View.h"

#include <string>

namespace quorvel::ui {

class TextField : public View {
public:
    explicit TextField(const Rect& frame);

    void setStringValue(std::string value);
    const std::string& stringValue() const { return value_; }

    void setFont(Font font);
    const Font& font() const { return font_; }
    void setTextColor(Color colour);
    Color textColor() const { return textColor_; }
    void setDrawsBackground(bool draws);
    bool drawsBackground() const { return drawsBackground_; }
    void setBackgroundColor(Color colour);
    Color backgroundColor() const { return backgroundColor_; }
    void setAlignment(TextAlignment alignment);
    TextAlignment alignment() const { return alignment_; }
    void setBordered(bool bordered);
    bool isBordered() const { return bordered_; }

    void drawRect(const Rect& rect, GraphicsContext& context) override;

private:
    std::string value_;
    Font font_;
    Color textColor_ = Color::black();
    Color backgroundColor_ = Color::white();
    bool drawsBackground_ = false;
    bool bordered_ = false;
    TextAlignment alignment_ = TextAlignment::Left;
};

}
