// Windows on a real X server (a virtual one in the tests): a window's content put
// inside a foreign native window by its id, the way a plug-in host shows an editor,
// still draws and takes events there.

#include "UiTestSupport.h"

#include "platform/ui/Application.h"
#include "platform/ui/EventSynthesizer.h"
#include "platform/ui/Window.h"

#include <gtest/gtest.h>

namespace {

using namespace quorvel::ui;

class ClickCounter : public View {
public:
    using View::View;
    int downs = 0;
    void mouseDown(const MouseEvent&) override { ++downs; }
};

TEST(Embedding, ContentGoesInsideAForeignParentWindowAndStillTakesEvents)
{
    Application& app = Application::shared();
    Window host(Rect{100, 100, 400, 300}, "host");
    host.show();
    const std::uintptr_t parentId = host.nativeId();
    ASSERT_NE(parentId, 0u);

    Window editor(Rect{0, 0, 200, 100}, "editor");
    auto* counter = editor.contentView()->addSubview(std::make_unique<ClickCounter>(Rect{0, 0, 200, 100}));
    ASSERT_TRUE(editor.embedInto(parentId));
    EXPECT_TRUE(editor.isVisible());
    EXPECT_NE(editor.nativeId(), parentId);

    // Placed at the parent's top-left corner: the content's top edge is the host's.
    const Point hostTop = host.convertPointToScreen({0, 300});
    EXPECT_TRUE(app.runUntil([&] { return editor.convertPointToScreen({0, 100}) == hostTop; }, 5.0));

    EventSynthesizer input(editor);
    input.click({50, 50});
    EXPECT_EQ(counter->downs, 1);
    editor.displayIfNeeded();
    EXPECT_FALSE(counter->needsDisplay());

    EXPECT_FALSE(editor.embedInto(0));
}

}
