#pragma once

// The process-wide default notification centre: controls post named notifications
// with themselves as the object, and observers registered for that name (and that
// object) run synchronously, in the order they were added, before the post returns.
//
// Observers may add or remove observers, themselves included, while a post runs:
// one removed during a post is not called afterwards. An exception a handler throws
// goes back to the poster (the toolkit's event dispatch catches it). Main thread
// only. // CT

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::ui {

struct Notification {
    std::string name;
    const void* object;
};

class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;

    static NotificationCenter& defaultCenter();

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // observer: identifies the registration for removal (usually `this`).
    // name: empty for every name. object: null for every object.
    void addObserver(const void* observer, std::string_view name, const void* object, Handler handler);
    // Removes every registration of the observer.
    void removeObserver(const void* observer);
    // Removes the observer's registrations that match the name (empty: any) and the
    // object (null: any).
    void removeObserver(const void* observer, std::string_view name, const void* object);

    void postNotificationName(std::string_view name, const void* object);

    // How many registrations an observer has (for teardown checks).
    std::size_t registrationCount(const void* observer) const;

private:
    struct Registration;
    std::vector<std::shared_ptr<Registration>> registrations_;
};

}
