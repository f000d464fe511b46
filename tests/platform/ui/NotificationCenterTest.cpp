/*
 * Checks which observers a posted notification reaches, in what order, and how removal changes
 * that, even in the middle of a post. Delivery happens inside the post call, so the results are
 * read straight after it. The delivery tests make their own center, which keeps registrations from
 * leaking between them.
 */
#include "platform/ui/NotificationCenter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using quorvel::ui::Notification;
using quorvel::ui::NotificationCenter;

TEST(NotificationCenter, DeliversSynchronouslyByNameAndObject)
{
    NotificationCenter center;
    // These integers only supply distinct addresses to act as observers and posting objects, and
    // their values don't matter.
    int knobA = 0, knobB = 0, observer = 0;
    std::vector<std::string> seen;
    center.addObserver(&observer, "Changed", &knobA, [&](const Notification& n) {
        EXPECT_EQ(n.object, &knobA);
        seen.push_back("a:" + n.name);
    });
    center.addObserver(&observer, "Changed", nullptr, [&](const Notification&) { seen.push_back("any object"); });
    center.addObserver(&observer, "", &knobB, [&](const Notification& n) { seen.push_back("b:" + n.name); });

    center.postNotificationName("Changed", &knobA);
    EXPECT_EQ(seen, (std::vector<std::string>{"a:Changed", "any object"}));
    seen.clear();
    center.postNotificationName("Ended", &knobB);
    EXPECT_EQ(seen, (std::vector<std::string>{"b:Ended"}));

    // Naming both the notification and the object removes just that registration, so the one for
    // any object still fires.
    center.removeObserver(&observer, "Changed", &knobA);
    seen.clear();
    center.postNotificationName("Changed", &knobA);
    EXPECT_EQ(seen, (std::vector<std::string>{"any object"}));
    center.removeObserver(&observer);
    EXPECT_EQ(center.registrationCount(&observer), 0u);
    center.postNotificationName("Changed", &knobA);
    // The count is still 1 from the post before, so the last post reached nobody.
    EXPECT_EQ(seen.size(), 1u);
}

TEST(NotificationCenter, AnObserverRemovedDuringAPostIsNotCalledAfterwards)
{
    NotificationCenter center;
    int first = 0, second = 0;
    int secondCalls = 0;
    // The first observer is called first and removes the second during delivery. A center that
    // walked a copied list without checking again would still call the second one.
    center.addObserver(&first, "N", nullptr, [&](const Notification&) { center.removeObserver(&second); });
    center.addObserver(&second, "N", nullptr, [&](const Notification&) { ++secondCalls; });
    center.postNotificationName("N", nullptr);
    EXPECT_EQ(secondCalls, 0);
}

TEST(NotificationCenter, TheDefaultCenterIsOneForTheProcess)
{
    EXPECT_EQ(&NotificationCenter::defaultCenter(), &NotificationCenter::defaultCenter());
}

}
