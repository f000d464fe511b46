/*
 * Drives an audio unit through the C instance API, as a host would, and checks the status codes
 * and the state that come back. A table of calls is run against null, disposed and stray handles,
 * and two parameterised suites do the same for wrong property and parameter addresses. The fixture
 * tests then cover payloads, initialisation, rendering, self-description, exceptions and disposal
 * from a callback. They work on the `unit` handle that OpenUnit provides, while the handle tests
 * create their own instances. Several refused calls are followed by a read-back, because an error
 * status alone would not show that nothing changed.
 */
#include "TestHost.h"

#include "platform/au/AUIOElement.h"
#include "platform/cf/CFBoolean.h"
#include "platform/cf/PropertyList.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace testunit;

void ignoreChange(void*, AudioUnit, AudioUnitPropertyID, AudioUnitScope, AudioUnitElement) {}

// One API function with its other arguments already bound, so that a test varies the handle alone.
// The name identifies the entry in a failure message.
struct HandleCall {
    const char* name;
    std::function<OSStatus(AudioUnit)> call;
    bool controlThread;  // checked against the live set, so any stray pointer is caught
};

std::vector<HandleCall> everyCall()
{
    // These are static because the lambdas outlive this function: they use the variables without
    // capturing them, and references to ordinary locals would dangle once the vector is returned.
    static UInt32 size = 8;
    static Float64 rate = 0;
    static Float32 value = 0;
    return {
        {"Initialize", [](AudioUnit u) { return AudioUnitInitialize(u); }, true},
        {"Uninitialize", [](AudioUnit u) { return AudioUnitUninitialize(u); }, true},
        {"GetPropertyInfo",
         [](AudioUnit u) {
             return AudioUnitGetPropertyInfo(u, kAudioUnitProperty_SampleRate, kAudioUnitScope_Global, 0, nullptr,
                                             nullptr);
         },
         true},
        {"GetProperty",
         [](AudioUnit u) {
             // The size is both input and output, so it is set again before each call instead of
             // trusting what the last one left there.
             size = 8;
             return AudioUnitGetProperty(u, kAudioUnitProperty_SampleRate, kAudioUnitScope_Global, 0, &rate, &size);
         },
         true},
        {"SetProperty",
         [](AudioUnit u) {
             const UInt32 frames = 512;
             return AudioUnitSetProperty(u, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0,
                                         &frames, sizeof frames);
         },
         true},
        {"AddPropertyListener",
         [](AudioUnit u) { return AudioUnitAddPropertyListener(u, kCounterProperty, ignoreChange, nullptr); }, true},
        {"RemovePropertyListenerWithUserData",
         [](AudioUnit u) {
             return AudioUnitRemovePropertyListenerWithUserData(u, kCounterProperty, ignoreChange, nullptr);
         },
         true},
        {"Reset", [](AudioUnit u) { return AudioUnitReset(u, kAudioUnitScope_Global, 0); }, true},
        {"GetParameter",
         [](AudioUnit u) { return AudioUnitGetParameter(u, kGain, kAudioUnitScope_Global, 0, &value); }, false},
        {"SetParameter", [](AudioUnit u) { return AudioUnitSetParameter(u, kGain, kAudioUnitScope_Global, 0, 1, 0); },
         false},
        {"Render",
         [](AudioUnit u) {
             // The request is otherwise complete, with two channels, 16 frames and a timestamp,
             // which leaves the handle as the reason for a refusal.
             RenderBuffers buffers(2, 16);
             const AudioTimeStamp ts = sampleTime(0);
             return AudioUnitRender(u, nullptr, &ts, 0, 16, &buffers.list());
         },
         false},
        {"MIDIEvent", [](AudioUnit u) { return MusicDeviceMIDIEvent(u, 0x90, 60, 100, 0); }, false},
        {"Dispose", [](AudioUnit u) { return AudioComponentInstanceDispose(u); }, true},
    };
}

// Three kinds of bad handle have to be told apart: null is a parameter error, a disposed instance
// is reported as invalidated, and a pointer that was never an instance is a bad component
// instance. The table includes Dispose, so disposing twice is checked as well.
TEST(Handles, NullDisposedAndStrayHandlesAnswerTheirErrors)
{
    AudioComponent component = findTestComponent();
    ASSERT_NE(component, nullptr);
    AudioUnit disposed = nullptr;
    ASSERT_EQ(AudioComponentInstanceNew(component, &disposed), noErr);
    ASSERT_EQ(AudioComponentInstanceDispose(disposed), noErr);
    // The address of a local variable is not null and points at readable memory, but
    // AudioComponentInstanceNew never returned it.
    ComponentInstanceRecord* stray = reinterpret_cast<ComponentInstanceRecord*>(&component);

    for (const auto& c : everyCall()) {
        EXPECT_EQ(c.call(nullptr), kAudio_ParamError) << c.name;
        EXPECT_EQ(c.call(disposed), kAudioComponentErr_InstanceInvalidated) << c.name;
        // Calls marked false are not tried with the stray pointer, since a check against the live
        // set is promised only for the control-thread calls.
        if (c.controlThread) {
            EXPECT_EQ(c.call(stray), badComponentInstance) << c.name;
        }
    }
    EXPECT_EQ(AudioComponentInstanceNew(nullptr, &disposed), kAudio_ParamError);
    EXPECT_EQ(AudioComponentInstanceNew(component, nullptr), kAudio_ParamError);
}

TEST(Handles, AUnitThatFailsToConstructLeavesNoInstance)
{
    // Both routes to an instance are tried, the factory and the entry, and both must report the
    // failure in the same way.
    for (OSType subtype : {kFailingFactorySubtype, kFailingEntrySubtype}) {
        AudioComponent component = findTestComponent(subtype);
        ASSERT_NE(component, nullptr);
        // Starts out non-null, so the last check proves that the failed call wrote null and did
        // not just leave the variable alone.
        AudioUnit unit = reinterpret_cast<AudioUnit>(&component);
        EXPECT_EQ(AudioComponentInstanceNew(component, &unit), kAudio_MemFullError);
        EXPECT_EQ(unit, nullptr);
    }
}

// A property address and the one status that the info, get and set calls must all give for it.
struct AddressCase {
    const char* name;
    AudioUnitPropertyID id;
    AudioUnitScope scope;
    AudioUnitElement element;
    OSStatus expected;
};

class PropertyAddress : public OpenUnit, public ::testing::WithParamInterface<AddressCase> {};

// The address has to be judged before the payload. The set sends four zero bytes, which is too
// short for a stream format and zero as a frame count, yet the scope, element or property error is
// still the expected answer.
TEST_P(PropertyAddress, InfoGetAndSetAnswerTheSameError)
{
    const auto& c = GetParam();
    UInt32 size = 0;
    EXPECT_EQ(AudioUnitGetPropertyInfo(unit, c.id, c.scope, c.element, &size, nullptr), c.expected);
    // The buffer is far larger than the 40-byte stream format, so a lack of room cannot be the
    // cause of an error.
    std::vector<UInt8> data(256, 0);
    size = UInt32(data.size());
    EXPECT_EQ(AudioUnitGetProperty(unit, c.id, c.scope, c.element, data.data(), &size), c.expected);
    EXPECT_EQ(AudioUnitSetProperty(unit, c.id, c.scope, c.element, data.data(), 4), c.expected);
}

// The unit has one output, no inputs and one global element, which is why output 1, input 0 and
// global element 1 count as missing. The name of each case becomes part of the test name, so it
// must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Addresses, PropertyAddress,
    ::testing::Values(
        AddressCase{"FormatInGlobalScope", kAudioUnitProperty_StreamFormat, kAudioUnitScope_Global, 0,
                    kAudioUnitErr_InvalidScope},
        AddressCase{"FormatOfMissingOutput", kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 1,
                    kAudioUnitErr_InvalidElement},
        AddressCase{"FormatOfMissingInput", kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0,
                    kAudioUnitErr_InvalidElement},
        AddressCase{"RateOfGlobalElementOne", kAudioUnitProperty_SampleRate, kAudioUnitScope_Global, 1,
                    kAudioUnitErr_InvalidElement},
        AddressCase{"RateInGroupScope", kAudioUnitProperty_SampleRate, kAudioUnitScope_Group, 0,
                    kAudioUnitErr_InvalidScope},
        AddressCase{"MaxFramesInOutputScope", kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Output, 0,
                    kAudioUnitErr_InvalidScope},
        AddressCase{"ClassInfoOfElementThree", kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 3,
                    kAudioUnitErr_InvalidElement},
        AddressCase{"ElementCountOfUnknownScope", kAudioUnitProperty_ElementCount, 9, 0, kAudioUnitErr_InvalidScope},
        AddressCase{"UnknownIdentifier", 424242, kAudioUnitScope_Global, 0, kAudioUnitErr_InvalidProperty},
        AddressCase{"CustomPropertyOutsideGlobal", kCounterProperty, kAudioUnitScope_Output, 0,
                    kAudioUnitErr_InvalidScope}),
    [](const auto& info) { return std::string(info.param.name); });

struct ParameterCase {
    const char* name;
    AudioUnitParameterID id;
    AudioUnitScope scope;
    AudioUnitElement element;
    OSStatus expected;
};

class ParameterAddress : public OpenUnit, public ::testing::WithParamInterface<ParameterCase> {};

// A refused set must not land on some other parameter either, so both gain and offset are compared
// with their construction values whatever address the case used.
TEST_P(ParameterAddress, GetAndSetAnswerTheSameErrorAndChangeNothing)
{
    const auto& c = GetParam();
    // A marker value: the failed get must leave the caller's variable untouched.
    AudioUnitParameterValue value = 123.0f;
    EXPECT_EQ(AudioUnitGetParameter(unit, c.id, c.scope, c.element, &value), c.expected);
    EXPECT_EQ(value, 123.0f);
    EXPECT_EQ(AudioUnitSetParameter(unit, c.id, c.scope, c.element, 0.9f, 0), c.expected);
    for (AudioUnitParameterID id : {kGain, kOffset}) {
        AudioUnitGetParameter(unit, id, kAudioUnitScope_Global, 0, &value);
        EXPECT_EQ(value, id == kGain ? kGainAtConstruction : kOffsetAtConstruction);
    }
}

// Identifier 7 lies outside the unit's three parameters. In the last case the output scope and its
// element 0 do exist, so the answer is about the parameter and not about the address.
INSTANTIATE_TEST_SUITE_P(
    Addresses, ParameterAddress,
    ::testing::Values(ParameterCase{"GlobalElementOne", kGain, kAudioUnitScope_Global, 1, kAudioUnitErr_InvalidElement},
                      ParameterCase{"UnknownIdentifier", 7, kAudioUnitScope_Global, 0, kAudioUnitErr_InvalidParameter},
                      ParameterCase{"UnknownScope", kGain, 9, 0, kAudioUnitErr_InvalidScope},
                      ParameterCase{"OutputElementHasNone", kGain, kAudioUnitScope_Output, 0,
                                    kAudioUnitErr_InvalidParameter}),
    [](const auto& info) { return std::string(info.param.name); });

// What a malformed set must leave as it was.
struct Snapshot {
    AudioStreamBasicDescription format;
    UInt32 maxFrames;
    UInt32 quality;

    // Reads the three values through the API itself. The struct is zeroed first, and the size is
    // set before each read because the call may overwrite it.
    static Snapshot of(AudioUnit unit)
    {
        Snapshot s{};
        UInt32 size = sizeof s.format;
        AudioUnitGetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &s.format, &size);
        size = sizeof s.maxFrames;
        AudioUnitGetProperty(unit, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, &s.maxFrames,
                             &size);
        size = sizeof s.quality;
        AudioUnitGetProperty(unit, kAudioUnitProperty_RenderQuality, kAudioUnitScope_Global, 0, &s.quality, &size);
        return s;
    }
    bool operator==(const Snapshot& o) const
    {
        // Comparing raw bytes works because the format struct has no padding: one Float64 and
        // eight UInt32 fields fill its 40 bytes.
        return std::memcmp(&format, &o.format, sizeof format) == 0 && maxFrames == o.maxFrames && quality == o.quality;
    }
};

// Turns a value into a property payload whose length follows from its type, so
// bytesOf(UInt32(48000)) gives 4 bytes and a Float64 gives 8. T must be trivially copyable. For a
// Core Foundation reference the pointer itself is copied, not the object, and that is the form in
// which such properties are passed.
template <class T>
std::vector<UInt8> bytesOf(const T& value)
{
    std::vector<UInt8> out(sizeof value);
    std::memcpy(out.data(), &value, sizeof value);
    return out;
}

// The starting point for the stream formats in these tests. Each malformed one is made by changing
// a canonical format, so the reason for its refusal is easy to see.
AudioStreamBasicDescription canonical(Float64 rate, UInt32 channels)
{
    return quorvel::AUIOElement::CanonicalFormat(rate, channels);
}

TEST_F(OpenUnit, MalformedPayloadsAnswerAnErrorAndChangeNothing)
{
    auto interleaved = canonical(48000, 2);
    // Clears a single flag and keeps the rest, so the interleaving is the only difference from the
    // canonical format.
    interleaved.mFormatFlags &= ~UInt32(kAudioFormatFlagIsNonInterleaved);
    auto integer = canonical(48000, 2);
    // The flags are replaced, not added to, which leaves signed integer samples that are still
    // non-interleaved. The sample type is then what gets refused, not the layout.
    integer.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsNonInterleaved;
    integer.mBitsPerChannel = 16;
    auto noChannels = canonical(48000, 0);
    // A real object of the wrong type, so the setter has to check the type and cannot rely on the
    // reference being non-null.
    const CFTypeRef notAString = kCFBooleanTrue;
    const CFPropertyListRef nullState = nullptr;

    // The table separates wrong lengths from wrong values. "short rate" passes 4 bytes where a
    // Float64 needs 8, while "zero frames" has the right length and a value out of range. A format
    // of the right length that the unit cannot use gets FormatNotSupported, but one cut short gets
    // InvalidPropertyValue.
    struct Case {
        const char* name;
        AudioUnitPropertyID id;
        AudioUnitScope scope;
        std::vector<UInt8> payload;
        OSStatus expected;
    } cases[] = {
        {"short rate", kAudioUnitProperty_SampleRate, kAudioUnitScope_Output, bytesOf(UInt32(48000)),
         kAudioUnitErr_InvalidPropertyValue},
        {"NaN rate", kAudioUnitProperty_SampleRate, kAudioUnitScope_Global,
         bytesOf(std::numeric_limits<Float64>::quiet_NaN()), kAudioUnitErr_InvalidPropertyValue},
        {"negative rate", kAudioUnitProperty_SampleRate, kAudioUnitScope_Output, bytesOf(Float64(-1)),
         kAudioUnitErr_InvalidPropertyValue},
        {"zero frames", kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, bytesOf(UInt32(0)),
         kAudioUnitErr_InvalidPropertyValue},
        {"short frames", kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, {1, 2},
         kAudioUnitErr_InvalidPropertyValue},
        {"interleaved", kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, bytesOf(interleaved),
         kAudioUnitErr_FormatNotSupported},
        {"16-bit integer", kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, bytesOf(integer),
         kAudioUnitErr_FormatNotSupported},
        {"no channels", kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, bytesOf(noChannels),
         kAudioUnitErr_FormatNotSupported},
        {"format cut short", kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, {0, 0, 0, 0},
         kAudioUnitErr_InvalidPropertyValue},
        {"quality above max", kAudioUnitProperty_RenderQuality, kAudioUnitScope_Global, bytesOf(UInt32(200)),
         kAudioUnitErr_InvalidPropertyValue},
        {"element name not a string", kAudioUnitProperty_ElementName, kAudioUnitScope_Output, bytesOf(notAString),
         kAudioUnitErr_InvalidPropertyValue},
        {"null state", kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, bytesOf(nullState),
         kAudioUnitErr_InvalidPropertyValue},
        {"read-only latency", kAudioUnitProperty_Latency, kAudioUnitScope_Global, bytesOf(Float64(1)),
         kAudioUnitErr_PropertyNotWritable},
    };
    // Taken once, before the loop, so every case is held against the same starting state and a
    // change cannot become the new baseline.
    const Snapshot before = Snapshot::of(unit);
    for (const auto& c : cases) {
        EXPECT_EQ(AudioUnitSetProperty(unit, c.id, c.scope, 0, c.payload.data(), UInt32(c.payload.size())), c.expected)
            << c.name;
        EXPECT_TRUE(Snapshot::of(unit) == before) << c.name;
    }
    // Kept out of the table because it needs a null pointer together with a non-zero size. That is
    // a mistake in the call itself, so the answer is a parameter error and not an invalid value.
    EXPECT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, nullptr,
                                   4),
              kAudio_ParamError);
    UInt32 size = 8;
    EXPECT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_SampleRate, kAudioUnitScope_Global, 0, nullptr, &size),
              kAudio_ParamError);
}

// Reads the counter through the unit's own property. The check is an EXPECT because ASSERT can
// only be used in a function returning void; if the read fails, the test is marked as failed and
// goes on with whatever count holds.
UInt32 initializeCount(AudioUnit unit)
{
    UInt32 count = 0;
    UInt32 size = sizeof count;
    EXPECT_EQ(AudioUnitGetProperty(unit, kInitializeCount, kAudioUnitScope_Global, 0, &count, &size), noErr);
    return count;
}

TEST_F(OpenUnit, InitialisationRunsOncePerChangeAndLocksTheFormat)
{
    RenderBuffers buffers(2, 16);
    const AudioTimeStamp ts = sampleTime(0);
    EXPECT_EQ(AudioUnitRender(unit, nullptr, &ts, 0, 16, &buffers.list()), kAudioUnitErr_Uninitialized);
    // Uninitialising a unit that was never initialised succeeds and has no effect on the count
    // below.
    EXPECT_EQ(AudioUnitUninitialize(unit), noErr);

    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    // The second call succeeds without initialising again, so the counter stays at 1.
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    EXPECT_EQ(initializeCount(unit), 1u);

    const auto format = canonical(48000, 1);
    const Float64 rate = 96000;
    const UInt32 frames = 256;
    // The format, the rate and the slice size are all fixed while the unit is initialised. The
    // same format and rate are accepted after the uninitialise below, so the refusals come from
    // the state and not from the values.
    EXPECT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &format,
                                   sizeof format),
              kAudioUnitErr_Initialized);
    EXPECT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_SampleRate, kAudioUnitScope_Global, 0, &rate, sizeof rate),
              kAudioUnitErr_Initialized);
    EXPECT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, &frames,
                                   sizeof frames),
              kAudioUnitErr_Initialized);

    ASSERT_EQ(AudioUnitUninitialize(unit), noErr);
    EXPECT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &format,
                                   sizeof format),
              noErr);
    // The order matters here: the format set above carries 48000, and this call then replaces only
    // its rate. The unit ends up with 96000 and one channel; the other way round, the rate would
    // be 48000 again.
    EXPECT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_SampleRate, kAudioUnitScope_Global, 0, &rate, sizeof rate),
              noErr);
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    EXPECT_EQ(initializeCount(unit), 2u);

    AudioStreamBasicDescription now{};
    UInt32 size = sizeof now;
    ASSERT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &now, &size),
              noErr);
    EXPECT_EQ(now.mSampleRate, 96000);
    EXPECT_EQ(now.mChannelsPerFrame, 1u);
    RenderBuffers mono(1, 16);
    EXPECT_EQ(AudioUnitRender(unit, nullptr, &ts, 0, 16, &mono.list()), noErr);
    // The expected ramp is 0.5 times the frame number counted from one, so index 15 holds 0.5 * 16
    // = 8.
    EXPECT_EQ(mono.channel(0)[15], 0.5f * 16);
}

TEST_F(OpenUnit, RenderChecksTheRequestAndTheHostBuffers)
{
    // The limit is set before initialising, since it is refused afterwards.
    const UInt32 maxFrames = 64;
    ASSERT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0,
                                   &maxFrames, sizeof maxFrames),
              noErr);
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    const AudioTimeStamp ts = sampleTime(0);

    // These buffers really have room for 65 frames, so the limit of 64 is the only thing the
    // request breaks.
    RenderBuffers big(2, 65);
    EXPECT_EQ(AudioUnitRender(unit, nullptr, &ts, 0, 65, &big.list()), kAudioUnitErr_TooManyFramesToProcess);
    RenderBuffers ok(2, 64);
    EXPECT_EQ(AudioUnitRender(unit, nullptr, &ts, 1, 64, &ok.list()), kAudioUnitErr_InvalidElement);
    EXPECT_EQ(AudioUnitRender(unit, nullptr, nullptr, 0, 64, &ok.list()), kAudio_ParamError);
    EXPECT_EQ(AudioUnitRender(unit, nullptr, &ts, 0, 64, nullptr), kAudio_ParamError);
    // One buffer for a two-channel output: the buffer count has to match the output's channels.
    RenderBuffers mono(1, 64);
    EXPECT_EQ(AudioUnitRender(unit, nullptr, &ts, 0, 64, &mono.list()), kAudio_ParamError);
    // The count is right but each buffer is too small: 32 frames are 128 bytes, and 64 frames of
    // Float32 need 256.
    RenderBuffers shortBuffers(2, 32);
    EXPECT_EQ(AudioUnitRender(unit, nullptr, &ts, 0, 64, &shortBuffers.list()), kAudio_ParamError);
    EXPECT_EQ(shortBuffers.channel(0)[0], -99.0f);  // nothing written into a buffer that is too small

    // Null data pointers get the unit's own buffers.
    RenderBuffers own(2, 64, false);
    AudioUnitRenderActionFlags flags = 0;
    ASSERT_EQ(AudioUnitRender(unit, &flags, &ts, 0, 64, &own.list()), noErr);
    ASSERT_NE(own.channel(1), nullptr);
    EXPECT_EQ(own.buffer(1).mDataByteSize, 64u * 4u);
    // The second channel carries an extra 0.25 on top of the ramp, so its last frame is 0.5 * 64 +
    // 0.25 = 32.25. This shows that the buffers supplied by the unit hold rendered audio.
    EXPECT_EQ(own.channel(1)[63], 0.5f * 64 + 0.25f);
}

TEST_F(OpenUnit, DescribesItsParametersAndElements)
{
    // There are more slots than parameters, and they are filled with a value that is not an
    // identifier. The returned size, not the capacity, tells how many were written: 12 bytes for
    // three identifiers.
    std::vector<AudioUnitParameterID> ids(8, 99);
    UInt32 size = UInt32(ids.size() * sizeof(AudioUnitParameterID));
    ASSERT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0, ids.data(), &size),
              noErr);
    ASSERT_EQ(size, 3u * sizeof(AudioUnitParameterID));
    EXPECT_EQ(ids[0], 0u);
    EXPECT_EQ(ids[2], 2u);
    ASSERT_EQ(AudioUnitGetPropertyInfo(unit, kAudioUnitProperty_ParameterList, kAudioUnitScope_Output, 0, &size, nullptr),
              noErr);
    EXPECT_EQ(size, 0u);
    // The empty list of a scope without parameters (copied from nowhere under UBSan
    // once): an answer of zero bytes that leaves the caller's buffer alone.
    AudioUnitParameterID untouched = 77;
    size = sizeof untouched;
    ASSERT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_ParameterList, kAudioUnitScope_Output, 0, &untouched, &size),
              noErr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(untouched, 77u);

    AudioUnitParameterInfo info{};
    size = sizeof info;
    // For this property the element argument carries the parameter identifier, hence kOffset here.
    // An unknown one is therefore answered with InvalidParameter further down, not with
    // InvalidElement.
    ASSERT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global, kOffset, &info,
                                   &size),
              noErr);
    EXPECT_STREQ(info.name, "Offset");
    EXPECT_EQ(quorvel::toStdString(info.cfNameString), "Offset");
    EXPECT_EQ(info.flags & kAudioUnitParameterFlag_HasCFNameString, kAudioUnitParameterFlag_HasCFNameString);
    // With the release flag clear the caller does not own the name string, so the test reads it
    // and must not release it.
    EXPECT_EQ(info.flags & kAudioUnitParameterFlag_CFNameRelease, 0u);
    EXPECT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global, 3, &info, &size),
              kAudioUnitErr_InvalidParameter);

    struct Count {
        AudioUnitScope scope;
        UInt32 expected;
    };
    // Asking for a count succeeds even where there are no elements: input and group answer 0 with
    // noErr. The count starts at 99, so a zero must really have been written.
    for (const Count c : {Count{kAudioUnitScope_Global, 1}, Count{kAudioUnitScope_Input, 0},
                          Count{kAudioUnitScope_Output, 1}, Count{kAudioUnitScope_Group, 0}}) {
        UInt32 count = 99;
        size = sizeof count;
        ASSERT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_ElementCount, c.scope, 0, &count, &size), noErr);
        EXPECT_EQ(count, c.expected) << c.scope;
    }
    for (AudioUnitPropertyID id : {kAudioUnitProperty_Latency, kAudioUnitProperty_TailTime}) {
        Float64 seconds = -1;
        size = sizeof seconds;
        ASSERT_EQ(AudioUnitGetProperty(unit, id, kAudioUnitScope_Global, 0, &seconds, &size), noErr);
        EXPECT_EQ(seconds, 0.0);
    }

    // The unit's rate, asked in the global scope, is its output's; setting it there
    // changes every input and output.
    Float64 rate = 0;
    size = sizeof rate;
    ASSERT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_SampleRate, kAudioUnitScope_Global, 0, &rate, &size), noErr);
    EXPECT_EQ(rate, 44100.0);
    rate = 48000;
    ASSERT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_SampleRate, kAudioUnitScope_Global, 0, &rate, sizeof rate),
              noErr);
    // Cleared so that the read from the output scope cannot pass on the 48000 left over from the
    // set.
    rate = 0;
    ASSERT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_SampleRate, kAudioUnitScope_Output, 0, &rate, &size), noErr);
    EXPECT_EQ(rate, 48000.0);
}

TEST_F(OpenUnit, ExceptionsBecomeStatusCodes)
{
    struct Case {
        UInt32 kind;
        OSStatus expected;
    };
    // The payload selects what the property's setter throws, and each kind must arrive as its own
    // status. An exception that crossed the C interface would never reach the host as a result.
    for (const Case c : {Case{0, kAudioUnitErr_CannotDoInCurrentContext}, Case{1, kAudio_MemFullError},
                         Case{2, kThrownInteger}, Case{3, -1}}) {
        EXPECT_EQ(AudioUnitSetProperty(unit, kThrowingProperty, kAudioUnitScope_Global, 0, &c.kind, sizeof c.kind),
                  c.expected)
            << c.kind;
    }
    // The instance is still usable afterwards.
    const UInt32 five = 5;
    EXPECT_EQ(AudioUnitSetProperty(unit, kCounterProperty, kAudioUnitScope_Global, 0, &five, sizeof five), noErr);
}

// The same note-on succeeds when the unit is opened through its entry, as the OpenEntryUnit test
// shows, so the refusal depends on how the instance was opened.
TEST_F(OpenUnit, MusicDeviceCallsAreNotServedThroughTheFactory)
{
    EXPECT_EQ(MusicDeviceMIDIEvent(unit, 0x90, 60, 100, 0), kAudio_UnimplementedError);
    EXPECT_EQ(MusicDeviceSysEx(unit, nullptr, 0), kAudio_UnimplementedError);
}

// Reuses everything in OpenUnit and changes only the subtype, so that the instance is opened
// through the component's entry.
class OpenEntryUnit : public OpenUnit {
protected:
    OSType subtype() const override { return kEntrySubtype; }
};

TEST_F(OpenEntryUnit, TheEntryServesEveryCallMusicDeviceOnesToo)
{
    ASSERT_EQ(MusicDeviceMIDIEvent(unit, 0x93, 0xBC, 0xFF, 0), noErr);  // channel 4, data masked to 7 bits
    AudioUnitParameterValue note = 0;
    ASSERT_EQ(AudioUnitGetParameter(unit, kLastNote, kAudioUnitScope_Global, 0, &note), noErr);
    // 0xBC is 188, and keeping its low seven bits gives 188 - 128 = 60.
    EXPECT_EQ(note, 60.0f);
    // A length of 4 with no data is refused as a parameter error, so the call is examined here and
    // not just reported as unimplemented.
    EXPECT_EQ(MusicDeviceSysEx(unit, nullptr, 4), kAudio_ParamError);
    MusicDeviceNoteParams params{2, 60, 100, {}};
    NoteInstanceID id = 0;
    EXPECT_EQ(MusicDeviceStartNote(unit, kMusicNoteEvent_UseGroupInstrument, 0, &id, 0, &params),
              kAudio_UnimplementedError);

    ASSERT_EQ(AudioUnitSetParameter(unit, kGain, kAudioUnitScope_Global, 0, 2.0f, 0), noErr);
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    RenderBuffers buffers(2, 4);
    const AudioTimeStamp ts = sampleTime(0);
    ASSERT_EQ(AudioUnitRender(unit, nullptr, &ts, 0, 4, &buffers.list()), noErr);
    // Gain 2 at the fourth frame gives 2 * 4, and the second channel adds 0.25, which makes 8.25.
    EXPECT_EQ(buffers.channel(1)[3], 2.0f * 4 + 0.25f);
    EXPECT_EQ(AudioUnitSetProperty(unit, kRejectingProperty, kAudioUnitScope_Global, 0, &id, sizeof(UInt32)),
              kAudioUnitErr_InvalidPropertyValue);
}

// Carries the result of the nested dispose out of the listener. Its status starts as noErr, so the
// test also fails if the listener never runs.
struct DisposeAttempt {
    AudioUnit unit;
    OSStatus status = noErr;
};

void disposeFromInside(void* userData, AudioUnit unit, AudioUnitPropertyID, AudioUnitScope, AudioUnitElement)
{
    auto* attempt = static_cast<DisposeAttempt*>(userData);
    attempt->status = AudioComponentInstanceDispose(unit);
}

// The listener runs while AudioUnitSetProperty is still working on the instance. Disposing there
// would destroy the object under its own call, so the nested dispose must be refused while the
// outer set still succeeds.
TEST_F(OpenUnit, DisposingFromInsideItsOwnCallIsRefused)
{
    DisposeAttempt attempt{unit};
    ASSERT_EQ(AudioUnitAddPropertyListener(unit, kCounterProperty, disposeFromInside, &attempt), noErr);
    const UInt32 one = 1;
    ASSERT_EQ(AudioUnitSetProperty(unit, kCounterProperty, kAudioUnitScope_Global, 0, &one, sizeof one), noErr);
    EXPECT_EQ(attempt.status, kAudioUnitErr_CannotDoInCurrentContext);
    AudioUnitParameterValue gain = 0;
    EXPECT_EQ(AudioUnitGetParameter(unit, kGain, kAudioUnitScope_Global, 0, &gain), noErr);  // still alive
}

}
