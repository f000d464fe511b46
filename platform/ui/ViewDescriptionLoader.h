#pragma once

// Builds views from a view description (see description/ViewDescription.h) for an
// owner, the way a bundle's interface is loaded:
//
//   1. every block becomes a view: "view <Class>" a view of that registered class,
//      "textfield <name>" a TextField, "button <name>" a PushButton, each with its
//      frame; the settings of the block are applied;
//   2. a block's name becomes the view's identifier; "outlet <name>" connects the view
//      to the outlet of that name of the nearest enclosing view that is itself a
//      ViewDescriptionOwner, or of the owner for a top-level view; "action <name>"
//      gives a button the action of that name of the nearest such view, or else of
//      the owner;
//   3. once everything is connected, every view gets awakeFromNib, children first.
//
// Settings: frame x y w h (every view); text, font FAMILY SIZE, fallback-font FAMILY,
// text-color r g b [a], background-color r g b [a], alignment left|center|right,
// bordered yes|no, editable no (text fields, which are read-outs); title, font,
// action (buttons); class NAME makes a text field or button of a registered class
// derived from TextField or PushButton. Anything else is an error naming the line, so a misspelt setting
// never goes unnoticed.
//
// Main thread only. // CT

#include "platform/cf/CFBundle.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewClassRegistry.h"
#include "platform/ui/description/ViewDescription.h"

#include <memory>
#include <string>
#include <vector>

namespace quorvel::ui {

struct LoadedViews {
    std::vector<std::unique_ptr<View>> topLevelViews;
    bool missing = false;    // there was no description of that name
    std::string error;       // why loading failed; empty on success

    bool ok() const { return error.empty(); }
};

// The file of a description in a bundle: Resources/<name>.view.
std::string viewDescriptionPath(CFBundleRef bundle, const std::string& name);

// Loads Resources/<name>.view of the bundle for the owner.
LoadedViews loadViewDescriptionNamed(CFBundleRef bundle, const std::string& name, ViewDescriptionOwner& owner,
                                     const ViewClassRegistry& registry = ViewClassRegistry::shared());

// Loads parsed description roots for the owner.
LoadedViews loadViewDescription(const ParsedDescription& description, const std::string& sourceName,
                                ViewDescriptionOwner& owner,
                                const ViewClassRegistry& registry = ViewClassRegistry::shared());

} // namespace quorvel::ui
