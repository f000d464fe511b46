/*
 * Loads view descriptions from text and checks the views, outlets, actions and wake-up calls that
 * result. Panel is created by the loader through the class registry and answers for names inside
 * its own block; Owner stands outside the tree and answers for the names Panel refuses. Both
 * refuse by returning false or an empty Action, which is how an unknown name ends up as an error.
 * The fixture registers Panel before each test and passes its Owner to every load made through its
 * helper.
 */
#include "platform/ui/PushButton.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewDescriptionLoader.h"

#include <gtest/gtest.h>

#include <map>

namespace quorvel::ui {
namespace {

// Filled by awakeFromNib. It is global because the loader creates the panels, so a test has no
// chance to hand them a place to report to; it must be cleared before each load that is checked.
std::vector<std::string> gAwoken;

// A view class that is also an owner of outlets and actions, like an editor's main view.
class Panel : public View, public ViewDescriptionOwner {
public:
    using View::View;
    TextField* display = nullptr;
    int pressed = 0;
    bool connectOutlet(std::string_view name, View& view) override
    {
        if (name != "display")
            return false;
        // A view of another class gives null here, so the outlet is refused even though its name
        // is right.
        display = dynamic_cast<TextField*>(&view);
        return display != nullptr;
    }
    Action actionNamed(std::string_view name) override
    {
        // The colon is part of the name. The action captures this panel, so it must not be called
        // after the panel is gone.
        if (name == "press:")
            return [this](View&) { ++pressed; };
        // An empty Action means the name is not known here, which lets the owner be asked.
        return {};
    }
    // Notes whether the outlet was already set at the moment of waking, which is what shows the
    // order of the two steps.
    void awakeFromNib() override { gAwoken.push_back("panel, display " + std::string(display ? "set" : "unset")); }
};

class Owner : public ViewDescriptionOwner {
public:
    std::map<std::string, View*> outlets;
    bool connectOutlet(std::string_view name, View& view) override
    {
        if (name != "main" && name != "other")
            return false;
        // Plain pointers: the views belong to the LoadedViews result and are valid only while it
        // lives.
        outlets[std::string(name)] = &view;
        return true;
    }
    Action actionNamed(std::string_view name) override
    {
        if (name == "ownerAction:")
            return [this](View&) { ++ownerPresses; };
        return {};
    }
    int ownerPresses = 0;
};

class Loader : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The registry is shared by the whole process, so this registers the same name again for
        // every test.
        ViewClassRegistry::shared().registerClass("TestPanel", [](const Rect& f) { return std::make_unique<Panel>(f); });
        gAwoken.clear();
    }
    // The file name goes to both the parser and the loader, so errors from either stage begin with
    // t.view.
    LoadedViews load(const std::string& text) { return loadViewDescription(parseViewDescription(text, "t.view"), "t.view", owner); }
    Owner owner;
};

TEST_F(Loader, BuildsConnectsAndWakesTheDescribedViews)
{
    LoadedViews loaded = load(R"(
view TestPanel {
    outlet main
    frame 0 0 400 300
    textfield display {
        outlet display
        frame 10 20 200 80
        text "hello\nthere"
        font "No Such Family" 16
        fallback-font "DejaVu Sans Condensed"
        text-color 1 0.5 0
        background-color 0 0 0 0.5
        alignment center
        editable no
    }
    button go {
        frame 220 20 60 30
        title "GO"
        action press:
    }
    button owned {
        frame 300 20 60 30
        action ownerAction:
    }
}
)");
    ASSERT_TRUE(loaded.ok()) << loaded.error;
    ASSERT_EQ(loaded.topLevelViews.size(), 1u);
    auto* panel = dynamic_cast<Panel*>(loaded.topLevelViews[0].get());
    ASSERT_NE(panel, nullptr);
    // Panel refuses the outlet name "main" on its own block, so it reaches the owner.
    EXPECT_EQ(owner.outlets["main"], panel);
    EXPECT_EQ(panel->frame(), (Rect{0, 0, 400, 300}));
    ASSERT_NE(panel->display, nullptr);
    EXPECT_EQ(panel->display->frame(), (Rect{10, 20, 200, 80}));
    // In the raw string the \n is a backslash and an n; the description parser turns it into the
    // line break expected here.
    EXPECT_EQ(panel->display->stringValue(), "hello\nthere");
    EXPECT_EQ(panel->display->font().family(), "No Such Family");
    EXPECT_EQ(panel->display->font().fallbackFamily(), "DejaVu Sans Condensed");
    EXPECT_EQ(panel->display->font().pointSize(), 16.0);
    // Three numbers leave alpha at 1; the background colour gives a fourth and gets 0.5.
    EXPECT_EQ(panel->display->textColor(), (Color{1, 0.5, 0, 1}));
    EXPECT_EQ(panel->display->backgroundColor(), (Color{0, 0, 0, 0.5}));
    EXPECT_EQ(panel->display->alignment(), TextAlignment::Center);
    EXPECT_EQ(panel->display->identifier(), "display");

    auto* go = dynamic_cast<PushButton*>(panel->viewWithIdentifier("go"));
    ASSERT_NE(go, nullptr);
    EXPECT_EQ(go->title(), "GO");
    go->performClick();
    EXPECT_EQ(panel->pressed, 1) << "the enclosing view's action";
    dynamic_cast<PushButton*>(panel->viewWithIdentifier("owned"))->performClick();
    EXPECT_EQ(owner.ownerPresses, 1) << "else the owner's";
    // Outlets are connected before anything wakes.
    EXPECT_EQ(gAwoken, (std::vector<std::string>{"panel, display set"}));
}

TEST_F(Loader, MistakesAreRefusedWithTheLineAndNoViews)
{
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"view Nope {\n frame 0 0 1 1\n}\n", "t.view:1: no view class named 'Nope' is registered"},
        {"view TestPanel {\n frame 0 0 1 1\n colour 1 2 3\n}\n", "t.view:3: 'view TestPanel' has no setting 'colour'"},
        {"view TestPanel {\n frame 0 0 1 1\n outlet nowhere\n}\n", "t.view:3: no outlet named 'nowhere'"},
        {"view TestPanel {\n frame 0 0 1 1\n button b {\n  frame 0 0 1 1\n  action fly:\n }\n}\n",
         "t.view:5: no action named 'fly:'"},
        {"view TestPanel {\n frame 0 0 1\n}\n", "t.view:1: line 2: the frame of 'view TestPanel' needs four numbers"},
        {"view TestPanel {\n frame 0 0 1 1\n textfield display {\n  frame 0 0 1 1\n  text-color 2 0 0\n }\n}\n",
         "t.view:5: 'text-color' of 'textfield display' needs red green blue [alpha], each 0 to 1"},
        {"view TestPanel {\n frame 0 0 1 1\n textfield t {\n  frame 0 0 1 1\n  outlet displya\n }\n}\n",
         "t.view:5: no outlet named 'displya'"},
        {"slider s {\n frame 0 0 1 1\n}\n", "t.view:1: unknown kind 'slider'"},
        {"", "t.view: describes no view"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // All cases run within one SetUp, so the record is emptied for each.
        gAwoken.clear();
        LoadedViews loaded = load(c.text);
        EXPECT_FALSE(loaded.ok());
        // Searching backwards from position 0 can match only at the start, so this compares a
        // prefix and allows further text after it.
        EXPECT_EQ(loaded.error.rfind(c.error, 0), 0u) << loaded.error;
        EXPECT_TRUE(loaded.topLevelViews.empty());
        EXPECT_TRUE(gAwoken.empty()) << "nothing wakes from a description that failed";
    }
}

TEST_F(Loader, AMissingDescriptionIsToldApartFromABrokenOne)
{
    // No description of this name is found, which sets missing as well as making ok() false, so
    // callers can treat absence differently from a mistake.
    LoadedViews loaded = loadViewDescriptionNamed(nullptr, "QuorvelCocoaView", owner);
    EXPECT_TRUE(loaded.missing);
    EXPECT_FALSE(loaded.ok());
}

} // namespace
} // namespace quorvel::ui
