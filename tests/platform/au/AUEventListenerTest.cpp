// The parameter/property event listener, through the calls an editor and a host make:
// deferred delivery on the listener's run loop, who is told, coalescing, gestures,
// property changes and the end of a listener.

#include "platform/au/AUEventListener.h"
#include "platform/au/AUEventListenerCenter.h"
#include "platform/au/AUPlugInDispatch.h"
#include "platform/au/AudioComponent.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

namespace {

using quorvel::AUEventListenerCenter;
using quorvel::RunLoop;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Three global parameters and two UInt32 properties in the global scope, elements 0
// and 1, that take any value of the right size; the base announces a successful set.
class EventTestUnit : public quorvel::AUBase {
public:
    // These two ids are answered by the class itself, and other ids go to AUBase. Having two lets
    // a test register for one and show that a change of the other stays unheard.
    static constexpr AudioUnitPropertyID kWatched = 70001;
    static constexpr AudioUnitPropertyID kOther = 70002;

    explicit EventTestUnit(AudioComponentInstance instance) : AUBase(instance, 0, 1)
    {
        CreateElements();
        // Indexed parameters take the ids 0, 1 and 2. Tests that need a parameter the unit lacks
        // use 99.
        Globals().UseIndexedParameters(3);
    }

    OSStatus GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                             UInt32& outDataSize, bool& outWritable) override
    {
        if (!isCustom(id))
            return AUBase::GetPropertyInfo(id, scope, element, outDataSize, outWritable);
        // Element 1 is accepted as well as element 0, so a test can make a successful change on an
        // element that nobody registered for.
        if (scope != kAudioUnitScope_Global || element > 1)
            return kAudioUnitErr_InvalidElement;
        outDataSize = sizeof(UInt32);
        outWritable = true;
        return noErr;
    }
    OSStatus SetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                         const void* inData, UInt32 inDataSize) override
    {
        if (!isCustom(id))
            return AUBase::SetProperty(id, scope, element, inData, inDataSize);
        if (scope != kAudioUnitScope_Global || element > 1)
            return kAudioUnitErr_InvalidElement;
        // The value itself is neither read nor stored; only its size decides. Four bytes succeed
        // and so lead to an announcement, while three bytes fail and must lead to none.
        return inDataSize == sizeof(UInt32) ? noErr : kAudioUnitErr_InvalidPropertyValue;
    }

private:
    static bool isCustom(AudioUnitPropertyID id) { return id == kWatched || id == kOther; }
};

}

// The macro stands at global scope, between the two anonymous namespaces. The factory it names is
// the one testComponent() registers below.
QUORVEL_AU_FACTORY(EventTestUnit, EventTestUnitFactory)

namespace {

// One delivery as the callback saw it. The event is held by value because the callback gets only a
// pointer, while the tests read the event after the callback has returned. The thread id shows
// where the delivery ran.
struct Received {
    void* object;
    AudioUnitEvent event;
    AudioUnitParameterValue value;
    std::thread::id thread;
};

// Collects what a listener delivers; onEvent runs inside the callback.
struct Recorder {
    std::vector<Received> events;
    // Empty unless a test sets it. It runs after the event has been stored, so an event whose
    // callback disposes the listener still counts in events.
    std::function<void(const Received&)> onEvent;

    // Static, so that it can serve as a plain callback. The Recorder comes back through userData,
    // which makeListener fills with its address, so a Recorder must stay alive for as long as its
    // listener can still deliver.
    static void proc(void* userData, void* object, const AudioUnitEvent* event, UInt64, AudioUnitParameterValue value)
    {
        auto* self = static_cast<Recorder*>(userData);
        self->events.push_back(Received{object, *event, value, std::this_thread::get_id()});
        // The reference passed on points into events. It holds for the call as long as onEvent
        // adds nothing to the vector and does not clear it.
        if (self->onEvent)
            self->onEvent(self->events.back());
    }

    std::vector<AudioUnitEventType> types() const
    {
        // Keeps the delivery order, so a test can compare the whole sequence and not just its
        // contents.
        std::vector<AudioUnitEventType> out;
        for (const auto& e : events)
            out.push_back(e.event.mEventType);
        return out;
    }
    std::vector<AudioUnitParameterValue> values() const
    {
        // In the same order as types(), so position n in both lists belongs to the same delivery.
        std::vector<AudioUnitParameterValue> out;
        for (const auto& e : events)
            out.push_back(e.value);
        return out;
    }
};

// Registers the component on the first call and hands out the same one afterwards. The static
// local is what keeps a second test in the same process from registering it again.
AudioComponent testComponent()
{
    static const AudioComponent component = [] {
        const AudioComponentDescription description{kAudioUnitType_Effect, fourCharCode("evls"),
                                                    fourCharCode("Qrvl"), 0, 0};
        return AudioComponentRegister(&description, CFSTR("Event listener test unit"), 1, EventTestUnitFactory);
    }();
    return component;
}

// Stand-ins for an editor's view and one of its controls: only their addresses count.
int view;
int knob;

// Gives each test a fresh unit and keeps track of the listeners made for it. The tests act as
// host, editor and run loop at once: they send events, check that nothing has arrived yet, then
// call pump() and look at what the Recorder holds.
class EventListenerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(testComponent(), nullptr);
        ASSERT_EQ(AudioComponentInstanceNew(testComponent(), &unit_), noErr);
    }

    void TearDown() override
    {
        // The coalescing test installs a clock that refers to a local variable of its own. That
        // variable is gone by now, so the clock is taken out before anything else here can ask for
        // the time.
        AUEventListenerCenter::shared().setEventClock(nullptr);
        // Recorders are locals of the test bodies and no longer exist at this point. The listeners
        // must therefore be disposed before pump() runs the loop, or a waiting event would be
        // written into a dead Recorder.
        for (auto listener : listeners_)
            AUListenerDispose(listener);
        // The unit is closed after the listeners, so a listener from makeListener does not outlive
        // the instance it watches.
        AudioComponentInstanceDispose(unit_);
        // Whatever a test left on the loop must not reach the next one.
        pump();
    }

    // Ties the listener to the run loop of the calling thread, so pump() has to be called on that
    // same thread. The interval and granularity are in seconds; the defaults are 0.5 ms each.
    AUEventListenerRef makeListener(Recorder& recorder, Float32 interval = 0.0005f, Float32 granularity = 0.0005f,
                                    CFRunLoopMode mode = kCFRunLoopDefaultMode)
    {
        AUEventListenerRef listener = nullptr;
        EXPECT_EQ(AUEventListenerCreate(&Recorder::proc, &recorder, CFRunLoopGetCurrent(), mode, interval,
                                        granularity, &listener),
                  noErr);
        // Recorded for TearDown, which disposes whatever is still listed, also when an assertion
        // ends the test early.
        listeners_.push_back(listener);
        return listener;
    }

    AudioUnitParameter parameter(AudioUnitParameterID id) const
    {
        return AudioUnitParameter{unit_, id, kAudioUnitScope_Global, 0};
    }

    // Fills the parameter side of mArgument, which is the one that counts for the three parameter
    // event types. The property event below fills the property side instead.
    AudioUnitEvent parameterEvent(AudioUnitEventType type, AudioUnitParameterID id) const
    {
        AudioUnitEvent event{};
        event.mEventType = type;
        event.mArgument.mParameter = parameter(id);
        return event;
    }

    AudioUnitEvent propertyEvent(AudioUnitPropertyID id, AudioUnitElement element = 0) const
    {
        AudioUnitEvent event{};
        event.mEventType = kAudioUnitEvent_PropertyChange;
        event.mArgument.mProperty = AudioUnitProperty{unit_, id, kAudioUnitScope_Global, element};
        return event;
    }

    // The three parameter events of one parameter, as an editor registers them.
    void addParameterEvents(AUEventListenerRef listener, void* object, AudioUnitParameterID id)
    {
        for (AudioUnitEventType type : {kAudioUnitEvent_BeginParameterChangeGesture,
                                        kAudioUnitEvent_EndParameterChangeGesture,
                                        kAudioUnitEvent_ParameterValueChange}) {
            const AudioUnitEvent event = parameterEvent(type, id);
            // A failed ASSERT leaves only this helper, not the test that called it. The test then
            // goes on with fewer registrations than it expects.
            ASSERT_EQ(AUEventListenerAddEventType(listener, object, &event), noErr);
        }
    }

    // The size is separate from the value so that a test can pass a wrong one. With 3 in place of
    // the default 4, the call reaches the unit and is refused there.
    OSStatus setProperty(AudioUnitPropertyID id, AudioUnitElement element, UInt32 value, UInt32 size = 4)
    {
        return AudioUnitSetProperty(unit_, id, kAudioUnitScope_Global, element, &value, size);
    }

    // Runs the calling thread's loop long enough for every waiting event to fall due.
    static void pump(CFRunLoopMode mode = kCFRunLoopDefaultMode) { CFRunLoopRunInMode(mode, 0.03, false); }

    AudioUnit unit_ = nullptr;
    // Handles TearDown still has to dispose. A test that disposes a listener itself clears this
    // list, so that the spent handle is not disposed a second time.
    std::vector<AUEventListenerRef> listeners_;
};

TEST_F(EventListenerTest, ValueChangesArriveLaterOnTheListenersRunLoop)
{
    // The zero interval is the harder case: with no delay asked for, delivery must still wait for
    // the run loop and not happen inside the set.
    for (Float32 interval : {0.0005f, 0.0f}) {
        SCOPED_TRACE(interval);
        Recorder recorder;
        AUEventListenerRef listener = makeListener(recorder, interval, interval);
        const AudioUnitEvent change = parameterEvent(kAudioUnitEvent_ParameterValueChange, 2);
        ASSERT_EQ(AUEventListenerAddEventType(listener, &view, &change), noErr);
        ASSERT_EQ(AUEventListenerAddEventType(listener, &view, &change), noErr);  // kept once

        const AudioUnitParameter p = parameter(2);
        // With no sending listener and no object, the set matches no registration, so nothing is
        // suppressed and the view is told.
        ASSERT_EQ(AUParameterSet(nullptr, nullptr, &p, 0.25f, 0), noErr);
        // Starts at a value the test never sets, so a read that leaves it untouched would be
        // noticed. The unit holds 0.25 at once; only the notice is deferred.
        AudioUnitParameterValue stored = -1;
        ASSERT_EQ(AudioUnitGetParameter(unit_, 2, kAudioUnitScope_Global, 0, &stored), noErr);
        EXPECT_EQ(stored, 0.25f);
        EXPECT_THAT(recorder.events, IsEmpty()) << "delivered inside the set";

        // The loop runs for 30 ms, which is sixty times the 0.5 ms interval.
        pump();
        ASSERT_EQ(recorder.events.size(), 1u);
        const Received& got = recorder.events[0];
        EXPECT_EQ(got.object, &view);
        EXPECT_EQ(got.event.mEventType, kAudioUnitEvent_ParameterValueChange);
        EXPECT_EQ(got.event.mArgument.mParameter.mAudioUnit, unit_);
        EXPECT_EQ(got.event.mArgument.mParameter.mParameterID, 2u);
        EXPECT_EQ(got.value, 0.25f);
        // The Recorder ends with this pass of the loop. Without the dispose, its listener would
        // still be live during the next pass and its pump().
        ASSERT_EQ(AUListenerDispose(listener), noErr);
        listeners_.clear();
    }
}

TEST_F(EventListenerTest, SetsFromOtherThreadsAreDeliveredOnTheLoopThreadInItsMode)
{
    // A mode that pump() does not use by default, so the two calls below can tell waiting in the
    // wrong mode from delivery in the right one.
    static const CFRunLoopMode editorMode = CFSTR("test.editor-mode");
    Recorder recorder;
    AUEventListenerRef listener = makeListener(recorder, 0.0005f, 0.0005f, editorMode);
    addParameterEvents(listener, &view, 0);
    addParameterEvents(listener, &view, 1);

    std::vector<std::thread> senders;
    for (AudioUnitParameterID id : {0u, 1u})
        senders.emplace_back([this, id] {
            const AudioUnitParameter p = parameter(id);
            // Each sender has its own value: parameter 0 gets 0.5 and parameter 1 gets 0.5 + 0.25
            // = 0.75. A mix-up of ids and values would show in the final comparison.
            EXPECT_EQ(AUParameterSet(nullptr, nullptr, &p, 0.5f + 0.25f * Float32(id), 0), noErr);
        });
    // Both sets are complete once the threads are joined. An empty recorder after that shows that
    // the sending threads did not run the callback themselves.
    for (auto& t : senders)
        t.join();
    EXPECT_THAT(recorder.events, IsEmpty());

    pump(kCFRunLoopDefaultMode);
    EXPECT_THAT(recorder.events, IsEmpty()) << "delivered in a mode the listener was not made for";

    pump(editorMode);
    ASSERT_EQ(recorder.events.size(), 2u);
    // The two threads may send in either order, so the values are sorted by parameter id before
    // they are compared. A parameter that never arrived would keep the -1.
    std::vector<AudioUnitParameterValue> byId(2, -1.0f);
    for (const auto& e : recorder.events) {
        EXPECT_EQ(e.thread, std::this_thread::get_id());
        byId.at(e.event.mArgument.mParameter.mParameterID) = e.value;
    }
    EXPECT_THAT(byId, ElementsAre(0.5f, 0.75f));
}

// Who hears an event depends on the sending listener and object: every registration
// but the one matching both.
TEST_F(EventListenerTest, EveryRegistrationButTheSendersIsTold)
{
    Recorder recorderA, recorderB;
    AUEventListenerRef a = makeListener(recorderA);
    AUEventListenerRef b = makeListener(recorderB);
    // Parameter 1 now has three listener and object pairs: a with the view, a with the knob, and b
    // with the view. An event that matches none of them as its sender is therefore delivered three
    // times.
    addParameterEvents(a, &view, 1);
    addParameterEvents(a, &knob, 1);
    addParameterEvents(b, &view, 1);

    // One sender and the objects that should be told. An object here is the address given at
    // registration, so the two lists name registrations, not separate listeners.
    struct Case {
        const char* name;
        AUEventListenerRef sender;
        void* object;
        bool viaParameterSet;
        std::vector<void*> heardByA;
        std::vector<void*> heardByB;
    };
    // Listener and object must both match for a registration to be skipped. Sent as a with the
    // view, the event skips only that pair, and b still hears it for the same view. Sent as b with
    // the knob, it matches no pair, because b registered only the view, so all three are told.
    const std::vector<Case> cases = {
        {"editor gesture as the view", a, &view, false, {&knob}, {&view}},
        {"editor set as a control", a, &knob, true, {&view}, {&view}},
        {"host with no listener", nullptr, nullptr, true, {&view, &knob}, {&view}},
        {"other listener, object it did not register", b, &knob, false, {&view, &knob}, {&view}},
        {"other listener as its registration", b, &view, true, {&view, &knob}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The listeners and recorders serve all cases, so what the previous case delivered has to
        // go first.
        recorderA.events.clear();
        recorderB.events.clear();
        // Some cases send a value change and others a gesture, which shows that both ways of
        // sending follow the same suppression rule.
        if (c.viaParameterSet) {
            const AudioUnitParameter p = parameter(1);
            ASSERT_EQ(AUParameterSet(c.sender, c.object, &p, 0.5f, 0), noErr);
        } else {
            const AudioUnitEvent begin = parameterEvent(kAudioUnitEvent_BeginParameterChangeGesture, 1);
            ASSERT_EQ(AUEventListenerNotify(c.sender, c.object, &begin), noErr);
        }
        pump();
        std::vector<void*> heardA, heardB;
        for (const auto& e : recorderA.events)
            heardA.push_back(e.object);
        for (const auto& e : recorderB.events)
            heardB.push_back(e.object);
        // The order in which several registrations hear one event is left open; only who hears it,
        // and how often, is checked.
        EXPECT_THAT(heardA, ::testing::UnorderedElementsAreArray(c.heardByA));
        EXPECT_THAT(heardB, ::testing::UnorderedElementsAreArray(c.heardByB));
    }
}

// Two value changes of one parameter a given distance apart, stamped by a clock the
// test moves, so the distance is exact whatever the scheduler does.
TEST_F(EventListenerTest, ValueChangesWithinTheWindowCoalesceToTheLaterValue)
{
    using namespace std::chrono;
    // The gap lies between the two changes of parameter 0, and expected lists the values of that
    // parameter which should arrive.
    struct Case {
        const char* name;
        Float32 interval;
        Float32 granularity;
        microseconds gap;
        std::vector<AudioUnitParameterValue> expected;
    };
    // Together the cases describe a window that is the smaller of interval and granularity, where
    // a granularity of zero counts as the interval. With 10 ms and 0.5 ms in either order, changes
    // 1 ms apart stay separate. A gap of exactly 0.5 ms still merges in a 0.5 ms window. A zero
    // interval merges nothing, even at a gap of zero.
    const std::vector<Case> cases = {
        {"0.2 ms apart, editor timing", 0.0005f, 0.0005f, microseconds(200), {0.75f}},
        {"1 ms apart, editor timing", 0.0005f, 0.0005f, microseconds(1000), {0.25f, 0.75f}},
        {"at the window's edge", 0.0005f, 0.0005f, microseconds(500), {0.75f}},
        {"no granularity takes the interval", 0.0005f, 0.0f, microseconds(200), {0.75f}},
        {"granularity narrower than the interval", 0.01f, 0.0005f, microseconds(1000), {0.25f, 0.75f}},
        {"granularity wider than the interval", 0.0005f, 0.01f, microseconds(1000), {0.25f, 0.75f}},
        {"no interval coalesces nothing", 0.0f, 0.0f, microseconds(0), {0.25f, 0.75f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto now = steady_clock::now();
        // Time now moves only where the test adds the gap. The real delay between the calls,
        // however long, cannot push a change out of the window.
        AUEventListenerCenter::shared().setEventClock([&now] { return now; });
        Recorder recorder;
        AUEventListenerRef listener = makeListener(recorder, c.interval, c.granularity);
        addParameterEvents(listener, &view, 0);
        addParameterEvents(listener, &view, 1);

        const AudioUnitParameter p0 = parameter(0), p1 = parameter(1);
        ASSERT_EQ(AUParameterSet(nullptr, nullptr, &p0, 0.25f, 0), noErr);
        ASSERT_EQ(AUParameterSet(nullptr, nullptr, &p1, 0.5f, 0), noErr);  // another parameter keeps its own
        now += c.gap;
        ASSERT_EQ(AUParameterSet(nullptr, nullptr, &p0, 0.75f, 0), noErr);
        pump();

        std::vector<AudioUnitParameterValue> of0, of1;
        for (const auto& e : recorder.events)
            (e.event.mArgument.mParameter.mParameterID == 0 ? of0 : of1).push_back(e.value);
        EXPECT_EQ(of0, c.expected);
        // The change of parameter 1 was sent between the two changes of parameter 0. Those two
        // still merge where expected, so coalescing looks past events of other parameters and
        // leaves them alone.
        EXPECT_THAT(of1, ElementsAre(0.5f));
        // A coalesced change keeps the place of the first one.
        ASSERT_FALSE(recorder.events.empty());
        // In the first case the sets are 0.25 for parameter 0, 0.5 for parameter 1, then 0.75 for
        // parameter 0. Delivery is 0.75 and then 0.5: the later value in the earlier place.
        EXPECT_EQ(recorder.events.front().event.mArgument.mParameter.mParameterID, 0u);
        ASSERT_EQ(AUListenerDispose(listener), noErr);
        listeners_.clear();
    }
}

TEST_F(EventListenerTest, GesturesArriveInOrderAndOnlyForTheirRegisteredType)
{
    Recorder editor, valuesOnly;
    AUEventListenerRef full = makeListener(editor);
    // Registered for value changes only, so the gestures sent to the same parameter must pass it
    // by while the full listener hears them.
    AUEventListenerRef partial = makeListener(valuesOnly);
    addParameterEvents(full, &view, 2);
    const AudioUnitEvent change = parameterEvent(kAudioUnitEvent_ParameterValueChange, 2);
    ASSERT_EQ(AUEventListenerAddEventType(partial, &view, &change), noErr);

    // A host's touch of a control: begin, a value, end, then a notice of its own set.
    const AudioUnitEvent begin = parameterEvent(kAudioUnitEvent_BeginParameterChangeGesture, 2);
    const AudioUnitEvent end = parameterEvent(kAudioUnitEvent_EndParameterChangeGesture, 2);
    const AudioUnitParameter p = parameter(2);
    ASSERT_EQ(AUEventListenerNotify(nullptr, nullptr, &begin), noErr);
    ASSERT_EQ(AUParameterSet(nullptr, nullptr, &p, 0.4f, 0), noErr);
    ASSERT_EQ(AUEventListenerNotify(nullptr, nullptr, &end), noErr);
    // Delivers the first touch before the next value is set. Otherwise 0.4 and 0.9 might fall
    // within one window and arrive as a single change.
    pump();
    // A plain set tells no listener; the notice on the next line does. The notice carries no value
    // of its own, yet 0.9 is expected, so the value delivered is the one the unit holds.
    ASSERT_EQ(AudioUnitSetParameter(unit_, 2, kAudioUnitScope_Global, 0, 0.9f, 0), noErr);
    ASSERT_EQ(AUEventListenerNotify(nullptr, nullptr, &change), noErr);
    pump();

    EXPECT_THAT(editor.types(),
                ElementsAre(kAudioUnitEvent_BeginParameterChangeGesture, kAudioUnitEvent_ParameterValueChange,
                            kAudioUnitEvent_EndParameterChangeGesture, kAudioUnitEvent_ParameterValueChange));
    // Gestures are delivered with the value 0, whatever the parameter holds: the end of the
    // gesture reports 0.0 although the parameter stands at 0.4 by then.
    EXPECT_THAT(editor.values(), ElementsAre(0.0f, 0.4f, 0.0f, 0.9f));
    EXPECT_THAT(valuesOnly.types(),
                ElementsAre(kAudioUnitEvent_ParameterValueChange, kAudioUnitEvent_ParameterValueChange));
    EXPECT_THAT(valuesOnly.values(), ElementsAre(0.4f, 0.9f));
    for (const auto& e : editor.events)
        EXPECT_EQ(e.event.mArgument.mParameter.mParameterID, 2u);
}

TEST_F(EventListenerTest, AParameterSetAloneIsNotSeen)
{
    Recorder recorder;
    addParameterEvents(makeListener(recorder), &view, 0);
    // Setting the parameter on the unit directly does not pass through the listener calls. A
    // sender that wants others to know uses AUParameterSet or follows with a notice.
    ASSERT_EQ(AudioUnitSetParameter(unit_, 0, kAudioUnitScope_Global, 0, 0.3f, 0), noErr);
    pump();
    EXPECT_THAT(recorder.events, IsEmpty());
}

TEST_F(EventListenerTest, PropertyChangesOfRegisteredPropertiesArriveLater)
{
    Recorder recorder;
    AUEventListenerRef listener = makeListener(recorder);
    // The registration covers one property in one scope and element, so the cases below can each
    // miss it by a single field.
    const AudioUnitEvent watched = propertyEvent(EventTestUnit::kWatched, 0);
    ASSERT_EQ(AUEventListenerAddEventType(listener, &view, &watched), noErr);

    struct Case {
        const char* name;
        AudioUnitPropertyID id;
        AudioUnitElement element;
        UInt32 size;
        OSStatus status;
        bool heard;
    };
    // After the matching case, each one changes a single thing: the element, the property id or
    // the size. The three-byte set is refused by the unit, and a set that failed must not be
    // announced.
    const std::vector<Case> cases = {
        {"the registered property", EventTestUnit::kWatched, 0, 4, noErr, true},
        {"another element", EventTestUnit::kWatched, 1, 4, noErr, false},
        {"another property", EventTestUnit::kOther, 0, 4, noErr, false},
        {"a failed set", EventTestUnit::kWatched, 0, 3, kAudioUnitErr_InvalidPropertyValue, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recorder.events.clear();
        ASSERT_EQ(setProperty(c.id, c.element, 7, c.size), c.status);
        EXPECT_THAT(recorder.events, IsEmpty()) << "delivered inside the set";
        pump();
        // The count is asserted, not just expected, because the lines below read the first
        // element.
        ASSERT_EQ(recorder.events.size(), c.heard ? 1u : 0u);
        if (c.heard) {
            const AudioUnitProperty& got = recorder.events[0].event.mArgument.mProperty;
            EXPECT_EQ(recorder.events[0].event.mEventType, kAudioUnitEvent_PropertyChange);
            EXPECT_EQ(recorder.events[0].object, &view);
            EXPECT_EQ(got.mAudioUnit, unit_);
            EXPECT_EQ(got.mPropertyID, EventTestUnit::kWatched);
            EXPECT_EQ(got.mScope, kAudioUnitScope_Global);
            EXPECT_EQ(got.mElement, 0u);
        }
    }

    // Announced by a sender rather than by the unit, and the sender's own registration
    // stays quiet.
    recorder.events.clear();
    // The first notice names no sender, so the registration hears it. The second names this
    // listener and the view, which is exactly that registration, and is suppressed. Two notices
    // therefore give one event.
    ASSERT_EQ(AUEventListenerNotify(nullptr, nullptr, &watched), noErr);
    ASSERT_EQ(AUEventListenerNotify(listener, &view, &watched), noErr);
    pump();
    EXPECT_EQ(recorder.events.size(), 1u);

    // Two changes in a row are two events: properties do not coalesce.
    recorder.events.clear();
    ASSERT_EQ(setProperty(EventTestUnit::kWatched, 0, 1), noErr);
    ASSERT_EQ(setProperty(EventTestUnit::kWatched, 0, 2), noErr);
    pump();
    EXPECT_EQ(recorder.events.size(), 2u);

    // Removed: a waiting change is dropped and later ones are not heard.
    recorder.events.clear();
    ASSERT_EQ(setProperty(EventTestUnit::kWatched, 0, 3), noErr);
    // The loop has not run since the change to 3, so that change is still waiting when the
    // registration goes. The change to 4 comes when there is nothing left to match.
    ASSERT_EQ(AUEventListenerRemoveEventType(listener, &view, &watched), noErr);
    ASSERT_EQ(setProperty(EventTestUnit::kWatched, 0, 4), noErr);
    pump();
    EXPECT_THAT(recorder.events, IsEmpty());
}

TEST_F(EventListenerTest, NothingIsDeliveredAfterDispose)
{
    Recorder recorder;
    AUEventListenerRef listener = makeListener(recorder);
    addParameterEvents(listener, &view, 0);
    const AudioUnitEvent watched = propertyEvent(EventTestUnit::kWatched);
    ASSERT_EQ(AUEventListenerAddEventType(listener, &view, &watched), noErr);

    const AudioUnitParameter p = parameter(0);
    // One event of each kind is left waiting when the listener is disposed: a value change sent
    // through the listener calls and a property change announced by the unit.
    ASSERT_EQ(AUParameterSet(nullptr, nullptr, &p, 0.5f, 0), noErr);
    ASSERT_EQ(setProperty(EventTestUnit::kWatched, 0, 1), noErr);
    ASSERT_EQ(AUListenerDispose(listener), noErr);
    listeners_.clear();
    // After the dispose: the unit's announcement must not reach the dead listener.
    ASSERT_EQ(setProperty(EventTestUnit::kWatched, 0, 2), noErr);
    ASSERT_EQ(AUParameterSet(nullptr, nullptr, &p, 0.6f, 0), noErr);
    pump();
    // Four changes were made, two before the dispose and two after it, and none of them may
    // arrive.
    EXPECT_THAT(recorder.events, IsEmpty());

    const AudioUnitEvent change = parameterEvent(kAudioUnitEvent_ParameterValueChange, 0);
    // A spent handle gets an error from the calls that need a live listener, so disposing twice or
    // registering late can be told apart from success.
    EXPECT_EQ(AUListenerDispose(listener), kAudio_ParamError);
    EXPECT_EQ(AUEventListenerAddEventType(listener, &view, &change), kAudio_ParamError);
    // A dead listener may still be named as a sender: it only takes part in suppression.
    EXPECT_EQ(AUEventListenerNotify(listener, &view, &change), noErr);
}

TEST_F(EventListenerTest, DisposingFromInsideTheCallbackEndsDelivery)
{
    Recorder recorder;
    AUEventListenerRef listener = makeListener(recorder);
    addParameterEvents(listener, &view, 0);
    addParameterEvents(listener, &view, 1);
    recorder.onEvent = [&](const Received&) {
        // This dispose is made by the very callback it would otherwise have to wait for. It must
        // succeed at once, since waiting for itself would never end.
        EXPECT_EQ(AUListenerDispose(listener), noErr);
        listeners_.clear();
    };

    const AudioUnitParameter p0 = parameter(0), p1 = parameter(1);
    ASSERT_EQ(AUParameterSet(nullptr, nullptr, &p0, 0.1f, 0), noErr);
    ASSERT_EQ(AUParameterSet(nullptr, nullptr, &p1, 0.2f, 0), noErr);
    pump();
    // Both changes were due in the same run of the loop. The first callback disposed the listener,
    // so the change of parameter 1 is dropped although it was already waiting.
    ASSERT_EQ(recorder.events.size(), 1u);
    EXPECT_EQ(recorder.events[0].event.mArgument.mParameter.mParameterID, 0u);
}

TEST_F(EventListenerTest, DisposeFromAnotherThreadWaitsForTheRunningCallback)
{
    Recorder recorder;
    AUEventListenerRef listener = makeListener(recorder);
    addParameterEvents(listener, &view, 0);
    addParameterEvents(listener, &view, 1);

    // Written by the disposing thread and read inside the callback on the loop's thread, hence
    // atomic.
    std::atomic<bool> disposed{false};
    // Declared outside the callback because the thread has to outlive it: the dispose can finish
    // only after the callback has returned.
    std::thread disposer;
    const AudioUnitEvent change = parameterEvent(kAudioUnitEvent_ParameterValueChange, 0);
    recorder.onEvent = [&](const Received&) {
        // Assigning to a thread object that is still joinable ends the process. If a second event
        // did arrive, this return would leave it to the count at the end to report.
        if (disposer.joinable())
            return;
        disposer = std::thread([&] {
            EXPECT_EQ(AUListenerDispose(listener), noErr);
            // Set only once the dispose has returned, so the callback can tell whether it is still
            // waiting.
            disposed = true;
        });
        // Wait until the dispose has begun (the handle is gone; re-adding an existing
        // registration changes nothing while it lives), then linger: however long the
        // callback takes, the dispose must not return before it does.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The add succeeds for as long as the handle is live and fails once the dispose has taken
        // it. The time limit keeps a dispose that never starts from hanging the test.
        while (AUEventListenerAddEventType(listener, &view, &change) == noErr &&
               std::chrono::steady_clock::now() < giveUp)
            std::this_thread::yield();
        // Gives a dispose that did not wait enough time to return and set the flag before it is
        // checked.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(disposed.load()) << "dispose returned while a callback was running";
    };
    const AudioUnitParameter p0 = parameter(0), p1 = parameter(1);
    ASSERT_EQ(AUParameterSet(nullptr, nullptr, &p0, 0.1f, 0), noErr);
    ASSERT_EQ(AUParameterSet(nullptr, nullptr, &p1, 0.2f, 0), noErr);
    pump();
    // If no callback ran, no thread was started and join() would throw. The assertion stops the
    // test before that.
    ASSERT_TRUE(disposer.joinable());
    disposer.join();
    listeners_.clear();
    EXPECT_TRUE(disposed.load());
    // The change of parameter 1 was waiting as well. The dispose began during the first callback,
    // so the second must not follow.
    EXPECT_EQ(recorder.events.size(), 1u);
}

TEST_F(EventListenerTest, MalformedRequestsAnswerAnErrorAndChangeNothing)
{
    Recorder recorder;
    AUEventListenerRef listener = makeListener(recorder);
    AUEventListenerRef out = nullptr;
    const Float32 nan = std::numeric_limits<Float32>::quiet_NaN();
    const Float32 inf = std::numeric_limits<Float32>::infinity();
    CFRunLoopRef loop = CFRunLoopGetCurrent();

    // The calls go wrong in turn on the callback, the run loop, a negative interval, a granularity
    // that is no number, an infinite interval and, last, the place for the result.
    EXPECT_EQ(AUEventListenerCreate(nullptr, nullptr, loop, nullptr, 0, 0, &out), kAudio_ParamError);
    EXPECT_EQ(AUEventListenerCreate(&Recorder::proc, nullptr, nullptr, nullptr, 0, 0, &out), kAudio_ParamError);
    EXPECT_EQ(AUEventListenerCreate(&Recorder::proc, nullptr, loop, nullptr, -0.001f, 0, &out), kAudio_ParamError);
    // NaN answers false to every ordered comparison, so a check for values below zero alone would
    // let it through.
    EXPECT_EQ(AUEventListenerCreate(&Recorder::proc, nullptr, loop, nullptr, 0, nan, &out), kAudio_ParamError);
    EXPECT_EQ(AUEventListenerCreate(&Recorder::proc, nullptr, loop, nullptr, inf, 0, &out), kAudio_ParamError);
    // A refused create must leave the caller's handle untouched. This is checked before the last
    // call, which has no handle to write to.
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(AUEventListenerCreate(&Recorder::proc, nullptr, loop, nullptr, 0, 0, nullptr), kAudio_ParamError);

    AudioUnitEvent unknownType = parameterEvent(kAudioUnitEvent_ParameterValueChange, 0);
    unknownType.mEventType = 7;
    AudioUnitEvent noUnit = parameterEvent(kAudioUnitEvent_ParameterValueChange, 0);
    noUnit.mArgument.mParameter.mAudioUnit = nullptr;
    const AudioUnitEvent change = parameterEvent(kAudioUnitEvent_ParameterValueChange, 0);
    const AudioUnitEvent badParameter = parameterEvent(kAudioUnitEvent_ParameterValueChange, 99);
    // The list type is spelled out because the element type cannot be deduced from nullptr next to
    // event pointers. Each bad event goes through add, remove and notify, which must all refuse
    // it.
    for (const AudioUnitEvent* bad : std::initializer_list<const AudioUnitEvent*>{nullptr, &unknownType, &noUnit}) {
        EXPECT_EQ(AUEventListenerAddEventType(listener, &view, bad), kAudio_ParamError);
        EXPECT_EQ(AUEventListenerRemoveEventType(listener, &view, bad), kAudio_ParamError);
        EXPECT_EQ(AUEventListenerNotify(nullptr, nullptr, bad), kAudio_ParamError);
    }
    EXPECT_EQ(AUEventListenerAddEventType(nullptr, &view, &change), kAudio_ParamError);
    // The event itself is well formed and is registered only further down. Here the removal fails
    // because there is nothing to remove.
    EXPECT_EQ(AUEventListenerRemoveEventType(listener, &view, &change), kAudio_ParamError) << "never registered";
    EXPECT_EQ(AUParameterSet(nullptr, nullptr, nullptr, 0.5f, 0), kAudio_ParamError);
    EXPECT_EQ(AUListenerDispose(nullptr), kAudio_ParamError);

    // The instance's own answers come through, and nobody is told.
    ASSERT_EQ(AUEventListenerAddEventType(listener, &view, &change), noErr);
    // Registering for a parameter the unit does not have succeeds. The unit's refusal shows only
    // when the parameter is set or a notice is sent for it.
    ASSERT_EQ(AUEventListenerAddEventType(listener, &view, &badParameter), noErr);
    const AudioUnitParameter missing = parameter(99);
    EXPECT_EQ(AUParameterSet(nullptr, nullptr, &missing, 0.5f, 0), kAudioUnitErr_InvalidParameter);
    EXPECT_EQ(AUEventListenerNotify(nullptr, nullptr, &badParameter), kAudioUnitErr_InvalidParameter);
    pump();
    EXPECT_THAT(recorder.events, IsEmpty());

    // A property registration on a closed instance is refused by the instance.
    AudioUnit closed = nullptr;
    // Opened and closed again to get a handle that was once valid. It is not null, so it passes
    // the check that refuses the event without a unit and fails later with the instance's own
    // error.
    ASSERT_EQ(AudioComponentInstanceNew(testComponent(), &closed), noErr);
    ASSERT_EQ(AudioComponentInstanceDispose(closed), noErr);
    AudioUnitEvent onClosed = propertyEvent(EventTestUnit::kWatched);
    onClosed.mArgument.mProperty.mAudioUnit = closed;
    EXPECT_EQ(AUEventListenerAddEventType(listener, &view, &onClosed), kAudioComponentErr_InstanceInvalidated);
    EXPECT_EQ(AUEventListenerRemoveEventType(listener, &view, &onClosed), kAudio_ParamError) << "kept after refusal";
}

}
