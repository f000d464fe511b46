#pragma once

// The editor's view descriptions: a small text format of ours that names the views a
// bundle's interface is made of, their frames and settings, and how they connect to the
// object that loads them. This header only reads the text; ViewDescriptionLoader builds
// toolkit views from what it read.
//
//     # comment to the end of the line
//     view Quorvel_UIView {            # <kind> <class or name> {
//         outlet uiFreshlyLoadedView   # <key> <values...> up to the end of the line
//         frame 0 0 1050 480
//         textfield VLDisplay {
//             frame 384 344 300 124
//             text "No File Loaded\n"  # quoted: \n \t \" \\ escapes
//         }
//     }
//
// Values are bare words (numbers, names such as loadAudio:) or quoted texts. Nothing
// here needs the view toolkit.

#include <optional>
#include <string>
#include <vector>

namespace quorvel::ui {

struct DescriptionValue {
    std::string text;
    bool quoted = false;
};

struct DescriptionProperty {
    std::string key;
    std::vector<DescriptionValue> values;
    int line = 0;
};

struct DescriptionNode {
    std::string kind;   // view, textfield, button, ...
    std::string name;   // the class of the view or the name of a field
    std::vector<DescriptionProperty> properties;
    std::vector<DescriptionNode> children;
    int line = 0;

    const DescriptionProperty* property(const std::string& key) const;
    const DescriptionNode* child(const std::string& kind, const std::string& name) const;
};

// A frame as the description gives it: x, y, width, height in points.
struct DescriptionFrame {
    double x = 0, y = 0, width = 0, height = 0;
};

struct ParsedDescription {
    std::vector<DescriptionNode> roots;
    std::string error;   // "<source>:<line>: <what is wrong>"; empty when it parsed

    bool ok() const { return error.empty(); }
};

// Parses `text`; `sourceName` (usually the file name) begins every error message.
ParsedDescription parseViewDescription(const std::string& text, const std::string& sourceName);

// Reads and parses a file; a file that cannot be read is an error naming it.
ParsedDescription readViewDescription(const std::string& path);

// The four numbers of a "frame" property, or nothing (with the reason in `error`) when
// the property is missing or not four numbers.
std::optional<DescriptionFrame> frameOf(const DescriptionNode& node, std::string& error);

} // namespace quorvel::ui
