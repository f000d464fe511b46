/*
 * Turns a parsed description into a tree of views in two passes. Builder::build walks the nodes
 * from the top down, makes each view through the registry, applies its settings and only notes the
 * outlets; connectAndWake then connects those and wakes the views. One Builder serves every root,
 * so waking starts only when the whole description is built. The first failure is kept as the
 * error text, ends the load and leaves the caller without views.
 */
#include "platform/ui/ViewDescriptionLoader.h"

#include "platform/ui/PushButton.h"
#include "platform/ui/TextField.h"

#include <charconv>
#include <filesystem>
#include <functional>

namespace quorvel::ui {

std::string viewDescriptionPath(CFBundleRef bundle, const std::string& name)
{
    // A null bundle gives an empty path, which loadViewDescriptionNamed reports as a missing
    // description.
    if (bundle == nullptr)
        return {};
    return BundleLoader::path(bundle) + "/Contents/Resources/" + name + ".view";
}

namespace {

class Builder {
public:
    Builder(const std::string& source, ViewDescriptionOwner& owner, const ViewClassRegistry& registry)
        : source_(source), owner_(owner), registry_(registry)
    {
    }

    std::unique_ptr<View> build(const DescriptionNode& node, std::vector<ViewDescriptionOwner*>& enclosing)
    {
        // For a "view" node the name is the class to make; for the other kinds the class is fixed
        // here and the name serves as identifier only.
        std::string className = node.name;
        if (node.kind == "textfield")
            className = "TextField";
        else if (node.kind == "button")
            className = "PushButton";
        else if (node.kind != "view")
            return fail(node.line, "unknown kind '" + node.kind + "' (use view, textfield or button)");
        // A text field or button of a class of its own (derived from TextField or
        // PushButton) draws as that class but takes the same settings.
        if (const DescriptionProperty* custom = node.property("class"); custom != nullptr && node.kind != "view") {
            // Only text fields and buttons get here with a class. On a "view" node the same key
            // stays unread and applySettings rejects it as an unknown setting.
            if (custom->values.size() != 1)
                return fail(custom->line, "'class' needs one registered class name");
            className = custom->values[0].text;
        }
        std::string frameError;
        const auto frame = frameOf(node, frameError);
        if (!frame)
            return fail(node.line, frameError);
        std::unique_ptr<View> view =
            registry_.create(className, Rect{frame->x, frame->y, frame->width, frame->height});
        if (!view)
            return fail(node.line, "no view class named '" + className + "' is registered");
        if (node.kind != "view")
            view->setIdentifier(node.name);
        else
            view->setIdentifier(className);
        // Settings are applied before the view joins enclosing, so the outlet and action of a view
        // that is itself an owner are looked up outside it, while its children find it first.
        if (!applySettings(node, *view, enclosing))
            return nullptr;

        auto* self = dynamic_cast<ViewDescriptionOwner*>(view.get());
        if (self != nullptr)
            enclosing.push_back(self);
        for (const DescriptionNode& child : node.children) {
            std::unique_ptr<View> sub = build(child, enclosing);
            // This return skips the pop_back below and destroys view while connections_ and built_
            // may still point into it. That holds only because loadViewDescription stops at the
            // first failure and does not call connectAndWake afterwards.
            if (!sub)
                return nullptr;
            view->addSubview(std::move(sub));
        }
        if (self != nullptr)
            enclosing.pop_back();
        // Noted after the children, which gives the waking order: for A holding B and C, built_
        // becomes B, C, A. The raw pointer stays good when the unique_ptr is moved, since the View
        // itself stays where it is.
        built_.push_back(view.get());
        return view;
    }

    // Outlets after every view exists, then awakeFromNib in the order the views were
    // finished (children before their parents).
    bool connectAndWake()
    {
        // One refused outlet ends the load before any view is woken, so an awakeFromNib can count
        // on the outlets of all roots being connected.
        for (const Connection& c : connections_) {
            if (!c.owner->connectOutlet(c.outlet, *c.view)) {
                fail(c.line, "no outlet named '" + c.outlet + "'");
                return false;
            }
        }
        for (View* view : built_)
            view->awakeFromNib();
        return true;
    }

    const std::string& error() const { return error_; }

private:
    // An outlet waiting to be connected. The line is kept so that a failure after building can
    // still name its place in the source.
    struct Connection {
        ViewDescriptionOwner* owner;
        std::string outlet;
        View* view;
        int line;
    };

    std::nullptr_t fail(int line, const std::string& what)
    {
        // Keeps the first message only, so the original cause survives while the failure passes up
        // through build. The null result lets build fail in a single return statement.
        if (error_.empty())
            error_ = source_ + ":" + std::to_string(line) + ": " + what;
        return nullptr;
    }

    ViewDescriptionOwner* outletOwner(const std::vector<ViewDescriptionOwner*>& enclosing)
    {
        // Only the innermost enclosing owner counts for outlets; unlike actions, they are not
        // tried on the owners further out.
        return enclosing.empty() ? &owner_ : enclosing.back();
    }

    bool number(const DescriptionValue& value, double& out)
    {
        // The number must use up the whole text: "16" passes, while "16pt" stops at the p and is
        // refused. A quoted "16" is refused too. The out value may already be overwritten when the
        // answer is false.
        const auto [end, ec] = std::from_chars(value.text.data(), value.text.data() + value.text.size(), out);
        return !value.quoted && ec == std::errc() && end == value.text.data() + value.text.size();
    }

    bool colour(const DescriptionProperty& p, Color& out)
    {
        // Alpha starts at 1, so three values give an opaque colour: 1 0 0 becomes 1, 0, 0, 1.
        double c[4] = {0, 0, 0, 1};
        if (p.values.size() != 3 && p.values.size() != 4)
            return false;
        for (std::size_t i = 0; i < p.values.size(); ++i)
            if (!number(p.values[i], c[i]) || c[i] < 0.0 || c[i] > 1.0)
                return false;
        out = Color::deviceRGB(c[0], c[1], c[2], c[3]);
        return true;
    }

    bool yesNo(const DescriptionProperty& p, bool& out)
    {
        if (p.values.size() != 1 || (p.values[0].text != "yes" && p.values[0].text != "no"))
            return false;
        out = p.values[0].text == "yes";
        return true;
    }

    bool applySettings(const DescriptionNode& node, View& view, const std::vector<ViewDescriptionOwner*>& enclosing)
    {
        // The casts go by the object made, not by the node's kind. A "view" node whose registered
        // class derives from TextField or PushButton therefore takes the same settings as a
        // "textfield" or "button" node.
        auto* field = dynamic_cast<TextField*>(&view);
        auto* button = dynamic_cast<PushButton*>(&view);
        if ((node.kind == "textfield" && field == nullptr) || (node.kind == "button" && button == nullptr)) {
            fail(node.line, "the class of '" + node.kind + " " + node.name + "' is not a " +
                                (node.kind == "button" ? "PushButton" : "TextField"));
            return false;
        }
        // Family, size and fallback are gathered during the loop and made into one Font after it,
        // so "font" and "fallback-font" may come in either order.
        std::string fontFamily, fallbackFamily = Font::kDefaultFallbackFamily;
        double fontSize = 0.0;
        for (const DescriptionProperty& p : node.properties) {
            const auto bad = [&](const std::string& expected) {
                fail(p.line, "'" + p.key + "' of '" + node.kind + " " + node.name + "' needs " + expected);
                return false;
            };
            const bool oneText = p.values.size() == 1;
            // Both keys were already used by build; without this skip they would end in the
            // unknown-setting error below.
            if (p.key == "frame" || (p.key == "class" && node.kind != "view")) {
                continue;
            } else if (p.key == "outlet") {
                if (!oneText)
                    return bad("one outlet name");
                // Only noted here, with the owner settled now, because enclosing will have changed
                // by the time connectAndWake runs.
                connections_.push_back({outletOwner(enclosing), p.values[0].text, &view, p.line});
            } else if (p.key == "font" && (field || button)) {
                if (p.values.size() != 2 || !number(p.values[1], fontSize) || fontSize <= 0.0)
                    return bad("a family and a size: font \"Family\" 16");
                fontFamily = p.values[0].text;
            } else if (p.key == "fallback-font" && (field || button)) {
                if (!oneText)
                    return bad("one family");
                fallbackFamily = p.values[0].text;
            } else if (p.key == "text" && field) {
                if (!oneText)
                    return bad("one quoted text");
                field->setStringValue(p.values[0].text);
            } else if ((p.key == "text-color" || p.key == "background-color") && field) {
                Color c;
                if (!colour(p, c))
                    return bad("red green blue [alpha], each 0 to 1");
                if (p.key == "text-color")
                    field->setTextColor(c);
                else
                    field->setBackgroundColor(c);
            } else if (p.key == "alignment" && field) {
                // A missing or surplus value becomes an empty text, which matches no case and so
                // ends in the same error as a wrong word.
                const std::string a = oneText ? p.values[0].text : "";
                if (a == "left")
                    field->setAlignment(TextAlignment::Left);
                else if (a == "center")
                    field->setAlignment(TextAlignment::Center);
                else if (a == "right")
                    field->setAlignment(TextAlignment::Right);
                else
                    return bad("left, center or right");
            } else if (p.key == "bordered" && field) {
                bool b = false;
                if (!yesNo(p, b))
                    return bad("yes or no");
                field->setBordered(b);
            } else if (p.key == "editable" && field) {
                // Text fields here are read-outs; only "no" is possible.
                if (!oneText || p.values[0].text != "no")
                    return bad("no (text fields are read-outs)");
            } else if (p.key == "title" && button) {
                if (!oneText)
                    return bad("one quoted text");
                button->setTitle(p.values[0].text);
            } else if (p.key == "action" && button) {
                if (!oneText)
                    return bad("one action name");
                Action action;
                // Asks from the innermost owner outwards and stops at the first action found: with
                // enclosing A, B it tries B, then A, then owner_. This happens during building, so
                // an enclosing owner has to answer before its own outlets are connected.
                for (auto it = enclosing.rbegin(); it != enclosing.rend() && !action; ++it)
                    action = (*it)->actionNamed(p.values[0].text);
                if (!action)
                    action = owner_.actionNamed(p.values[0].text);
                if (!action) {
                    fail(p.line, "no action named '" + p.values[0].text + "'");
                    return false;
                }
                button->setAction(std::move(action));
            } else {
                // Also reached by a known key on the wrong kind of view, such as "title" on a text
                // field, since each branch above tests the view's type as well.
                fail(p.line, "'" + node.kind + " " + node.name + "' has no setting '" + p.key + "'");
                return false;
            }
        }
        // A family is set only when the view is a field or a button, so button cannot be null in
        // the else branch.
        if (!fontFamily.empty()) {
            Font font(fontFamily, fontSize, fallbackFamily);
            if (field)
                field->setFont(font);
            else
                button->setFont(font);
        }
        return true;
    }

    // These three are references, so a Builder must not outlive the call to loadViewDescription
    // that made it.
    const std::string& source_;
    ViewDescriptionOwner& owner_;
    const ViewClassRegistry& registry_;
    std::vector<Connection> connections_;
    // Not owned: the views belong to their parents or to topLevelViews, which must stay alive
    // until connectAndWake has run.
    std::vector<View*> built_;
    std::string error_;
};

} // namespace

LoadedViews loadViewDescription(const ParsedDescription& description, const std::string& sourceName,
                                ViewDescriptionOwner& owner, const ViewClassRegistry& registry)
{
    LoadedViews loaded;
    if (!description.ok()) {
        loaded.error = description.error;
        return loaded;
    }
    Builder builder(sourceName, owner, registry);
    for (const DescriptionNode& root : description.roots) {
        // A fresh stack for each root keeps an owner in one root from serving the views of
        // another.
        std::vector<ViewDescriptionOwner*> enclosing;
        std::unique_ptr<View> view = builder.build(root, enclosing);
        if (!view) {
            loaded.error = builder.error();
            // Roots built before the failing one are dropped as well, so a failed load hands out
            // no partial interface.
            loaded.topLevelViews.clear();
            return loaded;
        }
        loaded.topLevelViews.push_back(std::move(view));
    }
    if (loaded.topLevelViews.empty()) {
        loaded.error = sourceName + ": describes no view";
        return loaded;
    }
    if (!builder.connectAndWake()) {
        loaded.error = builder.error();
        loaded.topLevelViews.clear();
    }
    return loaded;
}

LoadedViews loadViewDescriptionNamed(CFBundleRef bundle, const std::string& name, ViewDescriptionOwner& owner,
                                     const ViewClassRegistry& registry)
{
    const std::string path = viewDescriptionPath(bundle, name);
    std::error_code ec;
    // The overload with ec returns false instead of throwing when the path cannot be examined. The
    // missing flag lets a caller tell an absent file from one that is there but fails to load.
    if (path.empty() || !std::filesystem::is_regular_file(path, ec)) {
        LoadedViews loaded;
        loaded.missing = true;
        loaded.error = (path.empty() ? name + ".view" : path) + ": no such view description";
        return loaded;
    }
    return loadViewDescription(readViewDescription(path), path, owner, registry);
}

} // namespace quorvel::ui
