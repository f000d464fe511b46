/*
 * Checks the parser alone, without creating any views. Text becomes a tree of DescriptionNode
 * blocks with a kind, a name, settings and children; frameOf then reads a block's frame as a
 * separate step with its own error string. A failed parse gives an error that starts with the file
 * name and no roots at all.
 */
#include "platform/ui/description/ViewDescription.h"

#include <gtest/gtest.h>

namespace quorvel::ui {
namespace {

TEST(ViewDescription, ReadsBlocksSettingsAndQuotedTexts)
{
    // The raw string passes its backslashes on untouched, so the escapes in the quoted text are
    // decoded by the parser and not by the C++ compiler.
    const auto parsed = parseViewDescription(R"(# a face
view Main {
    outlet mainView
    frame 0 0 1050 480
    textfield Display {   # nested
        frame 10 20 300 120
        text "two\nlines, a \"quote\" and a \\"
    }
    button loadButton { frame 1 2 3 4 }
}
)",
                                             "face.view");
    ASSERT_TRUE(parsed.ok()) << parsed.error;
    ASSERT_EQ(parsed.roots.size(), 1u);
    // Refers into parsed.roots, so parsed has to outlive it and the child pointers taken from it.
    const DescriptionNode& main = parsed.roots[0];
    EXPECT_EQ(main.kind, "view");
    EXPECT_EQ(main.name, "Main");
    ASSERT_NE(main.property("outlet"), nullptr);
    EXPECT_EQ(main.property("outlet")->values[0].text, "mainView");
    std::string error;
    const auto frame = frameOf(main, error);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width, 1050);
    EXPECT_EQ(frame->height, 480);
    const DescriptionNode* display = main.child("textfield", "Display");
    ASSERT_NE(display, nullptr);
    const auto& text = display->property("text")->values.at(0);
    EXPECT_TRUE(text.quoted);
    EXPECT_EQ(text.text, "two\nlines, a \"quote\" and a \\");
    const DescriptionNode* load = main.child("button", "loadButton");
    ASSERT_NE(load, nullptr);
    // This block is written on a single line: braces end a setting just as a line break does.
    EXPECT_EQ(frameOf(*load, error)->height, 4);
}

TEST(ViewDescription, MistakesNameTheLine)
{
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"view Main {\n  frame 0 0 1 1\n", "d.view:1: 'view Main' is not closed with '}'"},
        {"view Main {\n  text \"open\n}\n", "d.view:2: a quoted text is not closed on its line"},
        {"view Main {\n  text \"bad \\q\"\n}\n", "d.view:2: unknown escape '\\q' in a quoted text"},
        {"view Main\n{\n}\n", "d.view:1: expected '{' after 'view Main'"},
        {"}\n", "d.view:1: expected the kind of a view"},
        {"view Main {\n  frame 0 0 1 1 {\n}\n", "d.view:2: '{' must follow a kind and at most one name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = parseViewDescription(c.text, "d.view");
        EXPECT_FALSE(parsed.ok());
        // Only the start of the message is compared.
        EXPECT_EQ(parsed.error.rfind(c.error, 0), 0u) << parsed.error;
        EXPECT_TRUE(parsed.roots.empty());
    }
}

TEST(ViewDescription, FramesAreFourNumbers)
{
    struct Case {
        const char* frame;
        bool ok;
    };
    // The origin may be negative or fractional, but a negative width is refused. A quoted 4 is a
    // text, not a number, and the last case has no frame at all.
    const Case cases[] = {{"frame 1 2 3 4", true},     {"frame 1.5 -2 3 4", true}, {"frame 1 2 3", false},
                          {"frame 1 2 3 four", false}, {"frame 1 2 -3 4", false},  {"frame 1 2 3 \"4\"", false},
                          {"", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame);
        const auto parsed = parseViewDescription(std::string("view V {\n") + c.frame + "\n}\n", "f.view");
        // Even the bad frames parse, since the parser does not judge what a setting means; only
        // frameOf refuses them.
        ASSERT_TRUE(parsed.ok());
        std::string error;
        EXPECT_EQ(frameOf(parsed.roots[0], error).has_value(), c.ok) << error;
        // The error is filled exactly when no frame comes back, and the string is new for each
        // case so nothing carries over.
        EXPECT_EQ(error.empty(), c.ok);
    }
}

TEST(ViewDescription, AFileThatCannotBeReadIsNamed)
{
    const auto parsed = readViewDescription("/nonexistent/face.view");
    EXPECT_EQ(parsed.error, "/nonexistent/face.view: cannot read the view description");
}

} // namespace
} // namespace quorvel::ui
