/*
 * Drives the view factory as a host would: it is given a unit and a preferred size and returns a
 * view already bound to that unit. The first test uses the editor's own bundle, the second a
 * scratch bundle whose view description is first absent and then broken. Failure shows as a null
 * view plus log lines, whose number and order are checked.
 */
#include "EditorFixture.h"
#include "ScratchFolder.h"

#include <filesystem>
#include <fstream>

namespace editortest {
namespace {

namespace fs = std::filesystem;

TEST_F(EditorTest, TheFactoryNamesItselfAndBindsTheViewItMakes)
{
    Quorvel_ViewFactory factory(editorBundle());
    EXPECT_EQ(factory.interfaceVersion(), 0u);
    EXPECT_EQ(factory.description(), "V.M.K Quorvel");
    // The caller owns the view, so the factory's own pointer must be empty afterwards.
    std::unique_ptr<quorvel::ui::View> made = factory.uiViewForAudioUnit(unit, quorvel::ui::Size{10, 10});
    ASSERT_NE(made, nullptr);
    auto* main = dynamic_cast<Quorvel_UIView*>(made.get());
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->boundUnit(), unit);
    EXPECT_NE(main->eventListener(), nullptr);
    EXPECT_EQ(factory.uiFreshlyLoadedView(), nullptr) << "emptied when the view is handed over";
    EXPECT_EQ(made->frame(), (quorvel::ui::Rect{0, 0, 1050, 480})) << "the preferred size is only a hint";
}

TEST_F(EditorTest, WithoutItsViewDescriptionTheFactoryLogsTwoLinesAndMakesNoView)
{
    // A bundle like the editor's, without the description.
    const quorvel::test::ScratchFolder scratch;
    const fs::path bundle = scratch.path() / "Quorvel_ViewFactory.bundle";
    fs::create_directories(bundle / "Contents/Resources");
    // The bundle keeps a real Info.plist so that it still opens; only the description is left out.
    fs::copy_file(fs::path(QUORVEL_EDITOR_BUNDLE_DIR) / "Contents/Info.plist", bundle / "Contents/Info.plist");
    std::string error;
    CFBundleRef empty = quorvel::BundleLoader::open(bundle.string(), &error);
    ASSERT_NE(empty, nullptr) << error;

    LogCapture log;
    Quorvel_ViewFactory factory(empty);
    EXPECT_EQ(factory.uiViewForAudioUnit(unit, quorvel::ui::Size{1050, 480}), nullptr);
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[0], quorvel::BundleLoader::path(empty) + "\n");
    EXPECT_EQ(log.lines[1], "Unable to load nib for view.");
    EXPECT_EQ(factory.uiFreshlyLoadedView(), nullptr);

    // A description that is there but broken also says why.
    std::ofstream(bundle / "Contents/Resources/QuorvelCocoaView.view") << "view Quorvel_UIView {\n";
    // The description was written through a temporary stream, which is closed by now, so the same
    // factory can read it on the next call.
    log.lines.clear();
    EXPECT_EQ(factory.uiViewForAudioUnit(unit, quorvel::ui::Size{1050, 480}), nullptr);
    ASSERT_EQ(log.lines.size(), 3u);
    EXPECT_NE(log.lines[2].find("QuorvelCocoaView.view:1: 'view Quorvel_UIView' is not closed"), std::string::npos)
        << log.lines[2];
    // The bundle is set through a static member and outlasts this test, so the editor's own is put
    // back for those that follow.
    Quorvel_UIView::setResourceBundle(editorBundle());
}

} // namespace
} // namespace editortest
