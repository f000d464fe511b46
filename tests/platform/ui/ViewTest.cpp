/*
 * Checks how nested views share coordinates, pointer hits, redraw marks and ownership. Each
 * subview is moved into its superview by addSubview, and the raw pointer that comes back is kept
 * only to compare with. The first two tests use a bare root view; the last two need a Window,
 * because drawing and focus go through it.
 */
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

#include <gtest/gtest.h>

namespace {

using namespace quorvel::ui;

TEST(View, LaterSubviewsLieOnTopForHitTesting)
{
    View root(Rect{0, 0, 300, 200});
    View* lower = root.addSubview(std::make_unique<View>(Rect{10, 10, 90, 90}));
    View* upper = root.addSubview(std::make_unique<View>(Rect{80, 10, 90, 90}));
    // The frame is in upper's coordinates, so the root sees this view from (80, 10) to (100, 30).
    View* inner = upper->addSubview(std::make_unique<View>(Rect{0, 0, 20, 20}));

    EXPECT_EQ(root.hitTest({50, 50}), lower);
    // Here x 85 lies in both lower (10 to 100) and upper (80 to 170), while y 50 is below inner,
    // which ends at 30.
    EXPECT_EQ(root.hitTest({85, 50}), upper);  // the overlap goes to the view added later
    EXPECT_EQ(root.hitTest({95, 15}), inner);  // (15, 5) in upper's coordinates
    EXPECT_EQ(root.hitTest({250, 150}), &root);
    EXPECT_EQ(root.hitTest({300, 100}), nullptr);  // the right edge is outside
    // Hiding takes the view out of hit testing, so the same point now falls through to lower.
    upper->setHidden(true);
    EXPECT_EQ(root.hitTest({85, 50}), lower);
}

TEST(View, ConvertsThroughFramesAndScaledBounds)
{
    View root(Rect{0, 0, 400, 400});
    View* child = root.addSubview(std::make_unique<View>(Rect{100, 50, 200, 100}));
    child->setBoundsSize(Size{100, 50});  // one unit of the child is two points
    View* grandchild = child->addSubview(std::make_unique<View>(Rect{10, 10, 20, 20}));

    // The frame origin comes off first, then the scale: (120 - 100) / 2 = 10 and (70 - 50) / 2 =
    // 10.
    EXPECT_EQ(child->convertPointFromView({120, 70}, nullptr), (Point{10, 10}));
    EXPECT_EQ(child->convertPointToView({10, 10}, nullptr), (Point{120, 70}));
    // One level deeper the grandchild's origin comes off as well: (140 - 100) / 2 - 10 = 10.
    EXPECT_EQ(grandchild->convertPointFromView({140, 90}, nullptr), (Point{10, 10}));
    EXPECT_EQ(grandchild->convertPointToView({0, 0}, &root), (Point{120, 70}));
    // Sizes scale too: 20 units of the grandchild become 40 points, because it inherits the
    // child's scale.
    EXPECT_EQ(root.convertRectFromView(Rect{0, 0, 20, 20}, grandchild), (Rect{120, 70, 40, 40}));
    EXPECT_EQ(root.hitTest({141, 91}), grandchild);

    // A new frame keeps the explicitly set bounds size.
    child->setFrame(Rect{0, 0, 100, 100});
    EXPECT_EQ(child->bounds().size, (Size{100, 50}));
}

TEST(View, NeedsDisplayCollectsTheMarkedPartUntilDrawn)
{
    Window window(Rect{100, 100, 200, 100});
    View* view = window.contentView()->addSubview(std::make_unique<View>(Rect{10, 10, 50, 50}));
    window.show();
    // Drawn once up front, so that the marks checked below come only from this test's own calls.
    renderView(*window.contentView());
    EXPECT_FALSE(view->needsDisplay());

    view->setNeedsDisplayInRect(Rect{0, 0, 10, 10});
    view->setNeedsDisplayInRect(Rect{40, 40, 30, 30});  // clipped to the bounds
    EXPECT_TRUE(view->needsDisplay());
    // The two marks are kept as one enclosing rectangle: (0, 0) to (10, 10) and (40, 40) to (50,
    // 50) give the full 50 by 50.
    EXPECT_EQ(view->dirtyRect(), (Rect{0, 0, 50, 50}));
    window.displayIfNeeded();
    EXPECT_FALSE(view->needsDisplay());

    view->setNeedsDisplayInRect(Rect{60, 60, 5, 5});  // outside: nothing to redraw
    EXPECT_FALSE(view->needsDisplay());
}

TEST(View, RemovedViewIsHandedBackAndForgottenByTheWindow)
{
    Window window(Rect{0, 0, 100, 100});
    struct Focusable : View {
        using View::View;
        bool acceptsFirstResponder() const override { return true; }
    };
    View* focusable = window.contentView()->addSubview(std::make_unique<Focusable>(Rect{0, 0, 10, 10}));
    // Asserted, since the check for a null first responder further down would also pass if focus
    // had never been given.
    ASSERT_TRUE(window.makeFirstResponder(focusable));
    // Ownership moves to the caller; dropping the result would destroy the view and leave
    // focusable dangling.
    std::unique_ptr<View> taken = focusable->removeFromSuperview();
    EXPECT_EQ(taken.get(), focusable);
    EXPECT_EQ(taken->superview(), nullptr);
    EXPECT_EQ(window.firstResponder(), nullptr);
    EXPECT_TRUE(window.contentView()->subviews().empty());
    EXPECT_FALSE(window.makeFirstResponder(window.contentView()));  // a plain view refuses focus
}

}
