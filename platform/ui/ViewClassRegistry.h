#pragma once

// The seams a view-description loader builds on: view classes made by name, and an
// owner that takes the described views into its outlets and lends its actions by
// name. The toolkit registers "View", "TextField" and "PushButton"; a module adds
// its own classes before it loads a description.

#include "platform/ui/Geometry.h"
#include "platform/ui/PushButton.h"
#include "platform/ui/View.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::ui {

class ViewClassRegistry {
public:
    using Factory = std::function<std::unique_ptr<View>(const Rect& frame)>;

    static ViewClassRegistry& shared();  // CT

    // A later registration of the same name replaces the earlier one.
    void registerClass(std::string name, Factory factory);
    bool isRegistered(std::string_view name) const;
    // A new view of the class with the frame; null for an unknown name.
    std::unique_ptr<View> create(std::string_view name, const Rect& frame) const;
    std::vector<std::string> classNames() const;

private:
    ViewClassRegistry();
    std::map<std::string, Factory, std::less<>> factories_;
};

// The object a description is loaded for.
class ViewDescriptionOwner {
public:
    virtual ~ViewDescriptionOwner() = default;
    // Stores a described view in the owner's field of that name; false when the
    // owner has no such outlet.
    virtual bool connectOutlet(std::string_view name, View& view) = 0;
    // The owner's action of that name; empty when there is none.
    virtual Action actionNamed(std::string_view name) = 0;
};

}
