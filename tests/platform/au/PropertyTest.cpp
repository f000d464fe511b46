/*
 * Sets, reads and watches an audio unit's properties through the AudioUnit C calls. The recording
 * listeners get a Tag as user data and append a Notice to the Recorder it points to, and the tests
 * then check how many notices came, from whom and in which order. Tags and recorders are locals of
 * each test and the unit is given only a Tag's address, so they must stay alive for as long as a
 * set can notify. The later tests cover reads: buffers of the wrong size, and values that hand the
 * caller a reference to release.
 */
#include "TestHost.h"

#include "platform/cf/CFDictionary.h"
#include "platform/cf/PropertyList.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace testunit;

struct Notice {
    std::string who;
    AudioUnit unit;
    AudioUnitPropertyID id;
    AudioUnitScope scope;
    AudioUnitElement element;
    // The counter as read from inside the callback, which shows whether the listener ran before or
    // after the new value was stored.
    UInt32 valueSeen;
};

struct Recorder {
    std::vector<Notice> notices;
};

struct Tag {
    const char* name;
    Recorder* recorder;
};

// The status is not passed on. A read that fails without writing gives 0, which differs from every
// value the tests set.
UInt32 counterOf(AudioUnit unit)
{
    UInt32 value = 0;
    UInt32 size = sizeof value;
    AudioUnitGetProperty(unit, kCounterProperty, kAudioUnitScope_Global, 0, &value, &size);
    return value;
}

void record(void* userData, AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element)
{
    auto* tag = static_cast<Tag*>(userData);
    // Reads the counter back while the unit is still notifying, so the unit must allow a property
    // read from within a listener.
    tag->recorder->notices.push_back({tag->name, unit, id, scope, element, counterOf(unit)});
}

// Does the same as record but has another address, so the unit sees a different listener
// procedure.
void recordToo(void* userData, AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element)
{
    record(userData, unit, id, scope, element);
}

OSStatus setCounter(AudioUnit unit, UInt32 value)
{
    return AudioUnitSetProperty(unit, kCounterProperty, kAudioUnitScope_Global, 0, &value, sizeof value);
}

TEST_F(OpenUnit, EveryListenerIsToldInOrderAfterASuccessfulSetOnly)
{
    Recorder r;
    // The fourth tag is registered for another property and must stay silent when the counter is
    // set.
    Tag first{"first", &r}, second{"second", &r}, third{"third", &r}, elsewhere{"elsewhere", &r};
    ASSERT_EQ(AudioUnitAddPropertyListener(unit, kCounterProperty, record, &first), noErr);
    ASSERT_EQ(AudioUnitAddPropertyListener(unit, kCounterProperty, recordToo, &second), noErr);
    ASSERT_EQ(AudioUnitAddPropertyListener(unit, kCounterProperty, record, &third), noErr);
    ASSERT_EQ(AudioUnitAddPropertyListener(unit, kRejectingProperty, record, &elsewhere), noErr);

    ASSERT_EQ(setCounter(unit, 7), noErr);
    ASSERT_EQ(r.notices.size(), 3u);  // told before the set returned
    const char* order[] = {"first", "second", "third"};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(r.notices[i].who, order[i]);
        EXPECT_EQ(r.notices[i].unit, unit);
        EXPECT_EQ(r.notices[i].id, kCounterProperty);
        EXPECT_EQ(r.notices[i].scope, kAudioUnitScope_Global);
        EXPECT_EQ(r.notices[i].element, 0u);
        EXPECT_EQ(r.notices[i].valueSeen, 7u);  // after the value was taken
    }

    r.notices.clear();
    const UInt32 any = 1;
    // Three refused sets follow: a value the property rejects, a size of 2 bytes where the counter
    // takes 4, and a scope the property does not have. None may notify or change the counter,
    // which would otherwise read 1 instead of 7.
    EXPECT_EQ(AudioUnitSetProperty(unit, kRejectingProperty, kAudioUnitScope_Global, 0, &any, sizeof any),
              kAudioUnitErr_InvalidPropertyValue);
    EXPECT_EQ(AudioUnitSetProperty(unit, kCounterProperty, kAudioUnitScope_Global, 0, &any, 2),
              kAudioUnitErr_InvalidPropertyValue);
    EXPECT_EQ(AudioUnitSetProperty(unit, kCounterProperty, kAudioUnitScope_Output, 0, &any, sizeof any),
              kAudioUnitErr_InvalidScope);
    EXPECT_TRUE(r.notices.empty());
    EXPECT_EQ(counterOf(unit), 7u);
}

TEST_F(OpenUnit, RemovingWithUserDataDropsOnlyThatRegistration)
{
    Recorder r;
    Tag a{"a", &r}, b{"b", &r};
    ASSERT_EQ(AudioUnitAddPropertyListener(unit, kCounterProperty, record, &a), noErr);
    ASSERT_EQ(AudioUnitAddPropertyListener(unit, kCounterProperty, record, &b), noErr);
    // Both registrations share the property and the procedure, so only the user data pointer picks
    // out the one to drop.
    ASSERT_EQ(AudioUnitRemovePropertyListenerWithUserData(unit, kCounterProperty, record, &a), noErr);
    ASSERT_EQ(setCounter(unit, 1), noErr);
    ASSERT_EQ(r.notices.size(), 1u);
    EXPECT_EQ(r.notices[0].who, "b");

    // Without user data the procedure alone is matched, so b's registration goes although it was
    // made with a pointer.
    ASSERT_EQ(AudioUnitRemovePropertyListener(unit, kCounterProperty, record), noErr);
    ASSERT_EQ(setCounter(unit, 2), noErr);
    // The list was not cleared, so the single notice is the one from the first set.
    EXPECT_EQ(r.notices.size(), 1u);
    EXPECT_EQ(AudioUnitAddPropertyListener(unit, kCounterProperty, nullptr, &a), kAudio_ParamError);
}

struct Remover {
    AudioUnit unit;
    // Must be the very pointer the victim was registered with, since removal compares the user
    // data.
    Tag* victim;
    Recorder* recorder;
};

// Removes a listener from inside a notification, while the unit is still working through its
// listeners. Scope, element and value are recorded as 0 because the test looks only at who was
// called.
void removeTheNext(void* userData, AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope, AudioUnitElement)
{
    auto* remover = static_cast<Remover*>(userData);
    remover->recorder->notices.push_back({"remover", unit, id, 0, 0, 0});
    AudioUnitRemovePropertyListenerWithUserData(unit, id, record, remover->victim);
}

TEST_F(OpenUnit, AListenerRemovedDuringARoundIsNotCalledAfterwards)
{
    Recorder r;
    Tag victim{"victim", &r};
    Remover remover{unit, &victim, &r};
    // Registered first and therefore called first, so the victim is still waiting its turn when it
    // is removed.
    ASSERT_EQ(AudioUnitAddPropertyListener(unit, kCounterProperty, removeTheNext, &remover), noErr);
    ASSERT_EQ(AudioUnitAddPropertyListener(unit, kCounterProperty, record, &victim), noErr);
    ASSERT_EQ(setCounter(unit, 3), noErr);
    ASSERT_EQ(r.notices.size(), 1u);
    EXPECT_EQ(r.notices[0].who, "remover");
}

TEST_F(OpenUnit, ShortBufferGetsTheLeadingBytesAndTheSizeWritten)
{
    // The canary lies directly behind the buffer, so a write past its end changes a byte that the
    // loop below checks.
    struct {
        UInt8 bytes[sizeof(AudioStreamBasicDescription)];
        UInt8 canary[8];
    } out;
    std::memset(&out, 0xAB, sizeof out);
    // On input the room in the buffer, on output the bytes written. Eight bytes hold exactly the
    // sample rate, the first field of the stream description.
    UInt32 size = 8;
    ASSERT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, out.bytes, &size),
              noErr);
    EXPECT_EQ(size, 8u);
    Float64 rate = 0;
    std::memcpy(&rate, out.bytes, sizeof rate);
    EXPECT_EQ(rate, 44100.0);
    // Starts at byte 8, so it covers the unused rest of the buffer as well as the canary.
    for (std::size_t i = 8; i < sizeof out; ++i)
        ASSERT_EQ(reinterpret_cast<const UInt8*>(&out)[i], 0xAB) << "byte " << i << " was written";

    // The call is offered 48 bytes and must report 40, the size of the stream description.
    size = sizeof out;  // a larger buffer reports the property's own size
    ASSERT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, out.bytes, &size),
              noErr);
    EXPECT_EQ(size, sizeof(AudioStreamBasicDescription));

    // There is room for one identifier, so the list is cut to its first entry. The 99 shows that
    // the 0 was really written.
    AudioUnitParameterID first = 99;
    size = sizeof first;
    ASSERT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0, &first, &size),
              noErr);
    EXPECT_EQ(size, sizeof first);
    EXPECT_EQ(first, 0u);

    // A property that hands over an object is never cut: half a reference is no use.
    CFPropertyListRef state = nullptr;
    // Half of an 8-byte pointer. The call must fail and leave the reference null instead of
    // filling part of it.
    size = 4;
    EXPECT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state, &size),
              kAudio_ParamError);
    EXPECT_EQ(state, nullptr);
}

TEST_F(OpenUnit, ElementNamesAndThePresetHandOverReferences)
{
    CFStringRef name = quorvel::createCFString("Main Out");
    ASSERT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_ElementName, kAudioUnitScope_Output, 0, &name,
                                   sizeof name),
              noErr);
    CFRelease(name);  // the unit keeps its own reference
    CFStringRef back = nullptr;
    UInt32 size = sizeof back;
    ASSERT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_ElementName, kAudioUnitScope_Output, 0, &back, &size),
              noErr);
    EXPECT_EQ(quorvel::toStdString(back), "Main Out");
    // The read handed over a reference that the caller owns, so it has to be released here.
    CFRelease(back);
    // Only the output element was given a name, so asking for the global one reports a property
    // not in use, not an empty string.
    EXPECT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_ElementName, kAudioUnitScope_Global, 0, &back, &size),
              kAudioUnitErr_PropertyNotInUse);

    AUPreset preset{};
    size = sizeof preset;
    ASSERT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0, &preset, &size),
              noErr);
    EXPECT_EQ(quorvel::toStdString(preset.presetName), "Untitled");
    // The name inside the preset structure is also a reference owned by the caller.
    CFRelease(preset.presetName);
}

}
