/*
 * Makes views by class name: the shared registry, filled with the toolkit's three classes on first
 * use, maps each name to a factory, and create calls the one it finds with the wanted frame.
 */
#include "platform/ui/ViewClassRegistry.h"

#include "platform/ui/TextField.h"

namespace quorvel::ui {

ViewClassRegistry& ViewClassRegistry::shared()
{
    static ViewClassRegistry registry;
    return registry;
}

ViewClassRegistry::ViewClassRegistry()
{
    registerClass("View", [](const Rect& frame) { return std::make_unique<View>(frame); });
    registerClass("TextField", [](const Rect& frame) { return std::make_unique<TextField>(frame); });
    registerClass("PushButton", [](const Rect& frame) { return std::make_unique<PushButton>(frame); });
}

void ViewClassRegistry::registerClass(std::string name, Factory factory)
{
    // An empty factory is dropped, leaving an earlier registration of the name in place; stored,
    // it would make create throw std::bad_function_call when called.
    if (factory)
        factories_[std::move(name)] = std::move(factory);
}

bool ViewClassRegistry::isRegistered(std::string_view name) const { return factories_.find(name) != factories_.end(); }

std::unique_ptr<View> ViewClassRegistry::create(std::string_view name, const Rect& frame) const
{
    const auto it = factories_.find(name);
    if (it == factories_.end())
        return nullptr;
    return it->second(frame);
}

std::vector<std::string> ViewClassRegistry::classNames() const
{
    std::vector<std::string> names;
    for (const auto& [name, factory] : factories_)
        names.push_back(name);
    return names;
}

}
