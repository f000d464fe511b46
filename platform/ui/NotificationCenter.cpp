/*
 * Keeps a list of registrations and runs the handlers that match a posted name and object, in the
 * order they were added. A post works from its own copy of the matching entries. The list and a
 * running post share each entry, so its active flag carries a removal into a post already under
 * way.
 */
#include "platform/ui/NotificationCenter.h"

#include <algorithm>

namespace quorvel::ui {

struct NotificationCenter::Registration {
    const void* observer;
    std::string name;
    const void* object;
    Handler handler;
    bool active = true;
};

NotificationCenter& NotificationCenter::defaultCenter()
{
    static NotificationCenter center;
    return center;
}

NotificationCenter::NotificationCenter() = default;
NotificationCenter::~NotificationCenter() = default;

void NotificationCenter::addObserver(const void* observer, std::string_view name, const void* object, Handler handler)
{
    if (!handler)
        return;
    registrations_.push_back(
        std::make_shared<Registration>(Registration{observer, std::string(name), object, std::move(handler)}));
}

void NotificationCenter::removeObserver(const void* observer) { removeObserver(observer, {}, nullptr); }

// An empty name or null object widens the removal, but a given name takes out exact matches only:
// removing "A" leaves a registration made with an empty name in place.
void NotificationCenter::removeObserver(const void* observer, std::string_view name, const void* object)
{
    std::erase_if(registrations_, [&](const std::shared_ptr<Registration>& r) {
        const bool match = r->observer == observer && (name.empty() || r->name == name) &&
                           (object == nullptr || r->object == object);
        // Erasing drops only the list's reference, so this flag is what stops a running post from
        // calling the handler.
        if (match)
            r->active = false;
        return match;
    });
}

void NotificationCenter::postNotificationName(std::string_view name, const void* object)
{
    // Handlers may change the registrations, so the post walks a snapshot and skips
    // what was removed meanwhile.
    std::vector<std::shared_ptr<Registration>> matching;
    // A post with a null object reaches only registrations made for every object. Handlers added
    // during the post wait for the next one.
    for (const auto& r : registrations_)
        if ((r->name.empty() || r->name == name) && (r->object == nullptr || r->object == object))
            matching.push_back(r);
    const Notification notification{std::string(name), object};
    for (const auto& r : matching)
        if (r->active)
            r->handler(notification);
}

std::size_t NotificationCenter::registrationCount(const void* observer) const
{
    return static_cast<std::size_t>(std::count_if(registrations_.begin(), registrations_.end(),
                                                  [observer](const auto& r) { return r->observer == observer; }));
}

}
