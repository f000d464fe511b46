// The instrument's properties through the instance API: sample data, path, loop
// bounds, the editor's location, the MIDI output callback, and initialisation.
#include "QuorvelHarness.h"

#include "platform/cf/CFArray.h"
#include "platform/cf/CFData.h"
#include "platform/cf/CFURL.h"

namespace qtest {
namespace {

// What a property listener saw: the identifier and the loop bounds at that moment.
struct Notice {
    AudioUnitPropertyID id;
    UInt32 start, stop;
};

// Runs inside the property announcement and reads the bounds back at once, so a test can tell
// whether listeners hear before or after a value is stored: while 10 to 900 is being set on a
// fresh instance, it records stop as 0. The user data must point to a vector of Notice that
// outlives the registration.
void recordNotice(void* userData, AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope, AudioUnitElement)
{
    // Starts at zero so that a read which writes nothing is recorded as 0 and 0 rather than as
    // leftover stack contents.
    UInt32 words[2] = {0, 0};
    UInt32 size = sizeof words;
    AudioUnitGetProperty(unit, kQuorvelProperty_LoopBounds, kAudioUnitScope_Global, 0, words, &size);
    static_cast<std::vector<Notice>*>(userData)->push_back({id, words[0], words[1]});
}

class PropertiesTest : public QuorvelFixture {
protected:
    // Registers one callback for five properties, so an empty list of notices rules out an
    // announcement of each of them. Tests call it after their preparatory sets when those must not
    // be recorded. A failed assertion here leaves only this helper, and the test goes on.
    void listen()
    {
        for (AudioUnitPropertyID id : {UInt32(kQuorvelProperty_AudioData), UInt32(kQuorvelProperty_ReverseAudioData),
                                       UInt32(kQuorvelProperty_FilePath), UInt32(kQuorvelProperty_LoopBounds),
                                       UInt32(kQuorvelProperty_FilePathLength)})
            ASSERT_EQ(AudioUnitAddPropertyListener(unit, id, recordNotice, &notices), noErr);
    }
    // The path as a host reads it into a full-size buffer, cut to the reported length.
    std::string storedPath() { return path(10000).substr(0, pathLength()); }
    std::string path(UInt32 askFor)
    {
        // The filler 0x7f is neither zero nor a character of the paths used here, so bytes the
        // property leaves unwritten stay recognisable in the result.
        std::vector<char> bytes(askFor, '\x7f');
        UInt32 size = askFor;
        EXPECT_EQ(AudioUnitGetProperty(unit, kQuorvelProperty_FilePath, kAudioUnitScope_Global, 0, bytes.data(), &size),
                  noErr);
        // The reported size may differ from the size asked for. Taking the smaller keeps the
        // string inside the buffer that was really allocated.
        return std::string(bytes.data(), std::min(size, askFor));
    }
    UInt32 pathLength()
    {
        // Starts at the largest value, so a read that leaves it untouched cannot pass for an empty
        // path or a plausible length.
        UInt32 length = ~0u;
        UInt32 size = sizeof length;
        EXPECT_EQ(AudioUnitGetProperty(unit, kQuorvelProperty_FilePathLength, kAudioUnitScope_Global, 0, &length, &size),
                  noErr);
        return length;
    }
    void renderSlice() { ASSERT_EQ(render(64), noErr); }
    // Compares the left array by address, not by contents: the voices must play the store's own
    // array. The sample count is that of the interleaved payload, so 1000 stereo frames give 2000.
    void expectEveryVoice(bool hasData, const float* left, UInt32 frames, UInt32 sampleCount)
    {
        for (UInt32 i = 0; i < Quorvel::kNumberOfVoices; ++i) {
            const TestNote& v = instrument().voice(i);
            EXPECT_EQ(v.hasData(), hasData) << "voice " << i;
            EXPECT_EQ(v.playingLeft(), left) << "voice " << i;
            EXPECT_EQ(v.playingFrames(), frames) << "voice " << i;
            EXPECT_EQ(v.sampleCount(), sampleCount) << "voice " << i;
        }
    }

    std::vector<Notice> notices;
};

TEST_F(PropertiesTest, InformationOfTheInstrumentsOwnProperties)
{
    struct Case {
        AudioUnitPropertyID id;
        OSStatus status;
        UInt32 size;
        bool writable;
    };
    const Case cases[] = {
        {kQuorvelProperty_FilePath, noErr, 10000, false},
        {kQuorvelProperty_LoopBounds, noErr, 8, true},
        {kQuorvelProperty_FilePathLength, noErr, 4, false},
        {kQuorvelProperty_AudioData, kAudioUnitErr_InvalidProperty, 0, false},
        {kQuorvelProperty_ReverseAudioData, kAudioUnitErr_InvalidProperty, 0, false},
        {kAudioUnitProperty_CocoaUI, noErr, 16, false},
        {kAudioUnitProperty_MIDIOutputCallbackInfo, noErr, 8, false},
        {kAudioUnitProperty_MIDIOutputCallback, noErr, 16, true},
    };
    for (const Case& c : cases) {
        UInt32 size = 0;
        // Starts at 2, which is neither Boolean value. If the call left it unwritten it would read
        // as true, and the read-only rows would fail.
        Boolean writable = 2;
        EXPECT_EQ(AudioUnitGetPropertyInfo(unit, c.id, kAudioUnitScope_Global, 0, &size, &writable), c.status) << c.id;
        // The size and writable columns count only for properties that can be queried; in the two
        // audio-data rows they are not compared.
        if (c.status == noErr) {
            EXPECT_EQ(size, c.size) << c.id;
            EXPECT_EQ(bool(writable), c.writable) << c.id;
        }
    }
}

TEST_F(PropertiesTest, AudioDataIsSplitAndPlayedByEveryVoiceFromTheNextSlice)
{
    // Interleaved left and right: four floats make two frames, with 1 and 2 on the left and 10 and
    // 20 on the right.
    const std::vector<float> data = {1.0f, 10.0f, 2.0f, 20.0f};
    ::testing::internal::CaptureStdout();
    // Throughout these tests a set answered with kAudioUnitErr_InvalidProperty has been taken,
    // while kAudioUnitErr_InvalidPropertyValue means it was refused. The two are easily confused
    // when adding a case.
    EXPECT_EQ(setAudio(data), kAudioUnitErr_InvalidProperty) << "taken, but answered as the framework answers";
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "SetProperty : AudioData \n");

    const auto* channels = instrument().sampleStore().channels();
    ASSERT_NE(channels, nullptr);
    EXPECT_EQ(channels->left, (std::vector<float>{1.0f, 2.0f}));
    EXPECT_EQ(channels->right, (std::vector<float>{10.0f, 20.0f}));
    EXPECT_FALSE(channels->reversed);

    // Setting the data only stores it. The voices still hold nothing until a slice is rendered,
    // which is where they take it over.
    expectEveryVoice(false, nullptr, 0, 0);
    renderSlice();
    expectEveryVoice(true, channels->left.data(), 2, 4);
    EXPECT_EQ(instrument().voice(5).playingRight(), channels->right.data());
    EXPECT_EQ(bounds(), std::make_pair(0u, 0u)) << "the bounds stay as they were";

    // A trailing lone left sample is dropped.
    const std::vector<float> odd = {1.0f, 10.0f, 2.0f, 20.0f, 3.0f};
    setAudio(odd);
    renderSlice();
    // Five floats give two whole frames, yet the sample count remains 5 because it counts the
    // payload as it was set. The array is looked up again, since the store was given new data.
    expectEveryVoice(true, instrument().sampleStore().channels()->left.data(), 2, 5);
}

// With a sample held the loop is cut at its end; a loop that leaves nothing of it to
// play is refused, unannounced, and the loop that played stays.
TEST_F(PropertiesTest, LoopBoundsAreCutAtTheEndOfTheSampleAndAnEmptyLoopIsRefused)
{
    setAudio(stereoSine(1000));
    ASSERT_EQ(setBounds(10, 900), kAudioUnitErr_InvalidProperty);
    struct Case {
        UInt32 start, stop;
        OSStatus answer;
        std::pair<UInt32, UInt32> held;
    };
    // The rows build on each other: each refused row expects the loop left by the last accepted
    // one. The first cuts 5000 to the 1000 frames held; the second leaves frame 999 alone, and
    // that loop must survive the four refusals. Reordering the rows changes what they should hold.
    const Case cases[] = {
        {0, 5000, kAudioUnitErr_InvalidProperty, {0, 1000}},     // past the end: cut there
        {999, 1000, kAudioUnitErr_InvalidProperty, {999, 1000}}, // the last frame alone
        {1000, 2000, kAudioUnitErr_InvalidPropertyValue, {999, 1000}},   // starts at the end
        {60000, 90000, kAudioUnitErr_InvalidPropertyValue, {999, 1000}}, // wholly past it
        {900, 10, kAudioUnitErr_InvalidPropertyValue, {999, 1000}},      // inverted
        {5, 5, kAudioUnitErr_InvalidPropertyValue, {999, 1000}},         // empty
    };
    listen();
    // One note sounds through all the rows, so each change also has to reach an engine that is
    // already playing, not just a voice at rest.
    noteOn(60);
    for (const Case& c : cases) {
        notices.clear();
        EXPECT_EQ(setBounds(c.start, c.stop), c.answer) << c.start << ":" << c.stop;
        EXPECT_EQ(bounds(), c.held) << c.start << ":" << c.stop;
        EXPECT_EQ(notices.size(), c.answer == kAudioUnitErr_InvalidProperty ? 1u : 0u) << c.start << ":" << c.stop;
        // The store has its answer at once, but the voices take the loop at the next slice, so
        // their bounds are compared only after this.
        renderSlice();
        EXPECT_EQ(instrument().voice(0).loopStart(), c.held.first);
        EXPECT_EQ(instrument().voice(0).loopStop(), c.held.second);
        const TestNote* v = voiceOf(60.0f);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->leftEngine()->loopStop(), c.held.second);
    }
}

TEST_F(PropertiesTest, LoopBoundsChooseTheDirectionByReverseFileAndAnnounceThemselvesFirst)
{
    setAudio(stereoSine(1000));
    listen();
    // Set before the bounds, because it is the bounds set that reads this parameter and picks the
    // direction.
    setParameter(kParam_ReverseFile, 1.0f);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(setBounds(10, 900), kAudioUnitErr_InvalidProperty);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "SetProperty : Loop Bounds -- AudioData \n");
    ASSERT_EQ(notices.size(), 1u) << "only the loop-bounds set is announced";
    EXPECT_EQ(notices[0].id, UInt32(kQuorvelProperty_LoopBounds));
    EXPECT_EQ(notices[0].stop, 0u) << "listeners hear before the new bounds are stored";
    EXPECT_EQ(bounds(), std::make_pair(10u, 900u));
    renderSlice();
    const auto* reversed = instrument().sampleStore().channels();
    EXPECT_TRUE(reversed->reversed);
    // The left sample of frame n sits at index 2n of the interleaved data, so the reversed array
    // begins with index 1998, the left sample of frame 999.
    EXPECT_EQ(reversed->left[0], stereoSine(1000)[2 * 999]);
    expectEveryVoice(true, reversed->left.data(), 1000, 2000);
    // The bounds count frames of the array being played and are not mirrored: on reversed data
    // they stay 10 and 900 rather than becoming 100 and 990.
    EXPECT_EQ(instrument().voice(0).loopStart(), 10u);
    EXPECT_EQ(instrument().voice(0).loopStop(), 900u);

    setParameter(kParam_ReverseFile, 0.0f);
    renderSlice();
    expectEveryVoice(true, reversed->left.data(), 1000, 2000);  // Reverse File alone changes nothing
    // The same bounds again: even with unchanged numbers the set looks at the parameter anew and
    // turns the sample forward.
    setBounds(10, 900);
    renderSlice();
    const auto* forward = instrument().sampleStore().channels();
    EXPECT_FALSE(forward->reversed);
    EXPECT_EQ(forward->left[1], stereoSine(1000)[2]);
    expectEveryVoice(true, forward->left.data(), 1000, 2000);

    // None of the other sets is announced.
    notices.clear();
    setAudio(stereoSine(100));
    setPath("/a.wav");
    const UInt32 length = 6;
    EXPECT_EQ(setProperty(kQuorvelProperty_FilePathLength, &length, 4), kAudioUnitErr_InvalidProperty);
    // 800 is the byte size of the data just set: 100 frames of two 4-byte floats. Only the size
    // and a non-null pointer matter here, as the contents are not used.
    EXPECT_EQ(setProperty(kQuorvelProperty_ReverseAudioData, &length, 800), kAudioUnitErr_InvalidProperty);
    EXPECT_TRUE(notices.empty());
}

TEST_F(PropertiesTest, ReverseAudioDataSwapsToTheReversedArraysOfTheSameSize)
{
    const std::vector<float> dummy(16, 0.0f);
    ::testing::internal::CaptureStdout();
    // The last argument is in bytes, so this names 16 bytes and not the 16 floats of the array.
    EXPECT_EQ(setProperty(kQuorvelProperty_ReverseAudioData, dummy.data(), 16), kAudioUnitErr_InvalidProperty);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "SetProperty : Reverse AudioData \n");
    EXPECT_FALSE(instrument().sampleStore().hasAudioData()) << "before any data it only writes its line";
    renderSlice();
    expectEveryVoice(false, nullptr, 0, 0);

    setAudio(stereoSine(100));
    EXPECT_EQ(setProperty(kQuorvelProperty_ReverseAudioData, dummy.data(), 16), kAudioUnitErr_InvalidPropertyValue)
        << "a size other than the stored payload's";
    renderSlice();
    expectEveryVoice(true, instrument().sampleStore().channels()->left.data(), 100, 200);
    EXPECT_FALSE(instrument().sampleStore().channels()->reversed);
    // Now the size matches the stored 100 × 2 × 4 bytes. The buffer behind the pointer holds just
    // 64 bytes, which suffices because the reversed arrays come from the stored sample and not
    // from the payload.
    EXPECT_EQ(setProperty(kQuorvelProperty_ReverseAudioData, dummy.data(), 800), kAudioUnitErr_InvalidProperty);
    renderSlice();
    const auto* reversed = instrument().sampleStore().channels();
    EXPECT_TRUE(reversed->reversed);
    EXPECT_EQ(reversed->left[0], stereoSine(100)[2 * 99]);
    expectEveryVoice(true, reversed->left.data(), 100, 200);
}

TEST_F(PropertiesTest, MalformedPayloadsAreRefusedAndChangeNothing)
{
    setAudio(stereoSine(100));
    setPath("/kept.wav");
    setBounds(1, 50);
    renderSlice();
    // Kept to compare addresses at the end: a refused payload must not replace the arrays, not
    // even with equal ones.
    const auto* channels = instrument().sampleStore().channels();
    // Registered after the valid sets above, so that whatever is recorded comes from the refused
    // ones.
    listen();

    const std::vector<float> data(4, 0.5f);
    const UInt32 words[3] = {0, 10, 20};
    CFDataRef notAString = CFDataCreate(nullptr, reinterpret_cast<const UInt8*>("/x.wav"), 6);
    CFStringRef otherPath = createCFString("/other.wav");
    // With the leading slash this makes 10002 bytes. The longest path that is accepted, 10000
    // bytes, is covered by the path test.
    const std::string tooLong(10001, 'a');
    CFStringRef longPath = createCFString("/" + tooLong);
    struct Case {
        const char* what;
        AudioUnitPropertyID id;
        const void* data;
        UInt32 size;
    };
    // A frame is two floats, 8 bytes, so 7 is one byte short. Loop bounds are two 4-byte words, so
    // 4 and 12 miss on either side. For paths the string reference itself is the data pointer, and
    // 8 is the size of a pointer.
    const Case cases[] = {
        {"audio data of less than one frame", kQuorvelProperty_AudioData, data.data(), 7},
        {"audio data of no bytes", kQuorvelProperty_AudioData, data.data(), 0},
        {"loop bounds of 4 bytes", kQuorvelProperty_LoopBounds, words, 4},
        {"loop bounds of 12 bytes", kQuorvelProperty_LoopBounds, words, 12},
        {"a path that is not a string", kQuorvelProperty_FilePath, notAString, 8},
        {"a path of the wrong size", kQuorvelProperty_FilePath, otherPath, 16},
        {"a path over 10000 bytes", kQuorvelProperty_FilePath, longPath, 8},
        {"a short MIDI callback", kAudioUnitProperty_MIDIOutputCallback, words, 8},
    };
    // Reverse data carries no contents, so only a missing pointer is malformed there.
    EXPECT_EQ(setProperty(kQuorvelProperty_ReverseAudioData, nullptr, 800), kAudioUnitErr_InvalidPropertyValue);
    for (const Case& c : cases) {
        EXPECT_EQ(setProperty(c.id, c.data, c.size), kAudioUnitErr_InvalidPropertyValue) << c.what;
        EXPECT_EQ(setProperty(c.id, nullptr, c.size), kAudioUnitErr_InvalidPropertyValue) << c.what;
        // Calls the instrument's method directly as well, so that its own null check is exercised
        // without the API function in front of it.
        EXPECT_EQ(instrument().SetProperty(c.id, kAudioUnitScope_Global, 0, nullptr, c.size),
                  kAudioUnitErr_InvalidPropertyValue)
            << c.what;
    }
    // The table holds these references as raw pointers, so they can be released only once the loop
    // is done.
    CFRelease(notAString);
    CFRelease(otherPath);
    CFRelease(longPath);

    EXPECT_TRUE(notices.empty());
    EXPECT_EQ(instrument().sampleStore().channels(), channels);
    EXPECT_EQ(instrument().sampleStore().totalByteSize(), 800u);
    EXPECT_EQ(bounds(), std::make_pair(1u, 50u));
    EXPECT_EQ(storedPath(), "/kept.wav");
    EXPECT_EQ(instrument().midiOutputCallback().midiOutputCallback, nullptr);
    // A slice is where voices take over changes, so one is rendered before checking that they
    // still play the old arrays.
    renderSlice();
    expectEveryVoice(true, channels->left.data(), 100, 200);
}

TEST_F(PropertiesTest, LoopBoundsBeforeAnyAudioDataMarkNoVoiceAsHoldingData)
{
    // An empty loop is refused while a sample is held, but with no sample there is no end to
    // measure against: 0 to 0 is accepted here, and 44100 is kept uncut.
    EXPECT_EQ(setBounds(0, 0), kAudioUnitErr_InvalidProperty);
    EXPECT_EQ(setBounds(0, 44100), kAudioUnitErr_InvalidProperty);
    EXPECT_EQ(bounds(), std::make_pair(0u, 44100u));
    noteOn(60);
    renderSlice();
    expectEveryVoice(false, nullptr, 0, 0);
    // The note is on, yet the output is compared with exactly zero: bounds without data must not
    // make a voice read anything.
    EXPECT_EQ(peak(out->copy(0)), 0.0);
}

TEST_F(PropertiesTest, PathIsKeptAsUtf8AndReadBackOnlyWithAudioData)
{
    // Before initialisation the path cannot be read.
    open(Layout{44100.0, 2, 4096, false});
    char buffer[16];
    UInt32 size = sizeof buffer;
    EXPECT_EQ(AudioUnitGetProperty(unit, kQuorvelProperty_FilePath, kAudioUnitScope_Global, 0, buffer, &size),
              kAudioUnitErr_Uninitialized);
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);

    // One slash and 299 letters make 300 bytes. The length can be read before any audio data is
    // set, although the path itself cannot.
    const std::string ascii = "/" + std::string(299, 'p');
    EXPECT_EQ(setPath(ascii), kAudioUnitErr_InvalidProperty);
    EXPECT_EQ(pathLength(), 300u);
    EXPECT_EQ(path(300).find('p'), std::string::npos) << "no audio data yet: no path is written";

    setAudio(stereoSine(10));
    EXPECT_EQ(path(300), ascii);
    EXPECT_EQ(path(10), ascii.substr(0, 10)) << "a short buffer gets the leading bytes and nothing more";

    // 23 characters but 33 bytes in UTF-8: two each for ë and the seven Cyrillic letters, three
    // for the last one. A length counted in characters would fail here.
    const std::string accented = "/home/zoë/Клавиши/音.wav";
    setPath(accented);
    EXPECT_EQ(pathLength(), accented.size()) << "a byte count";
    EXPECT_EQ(path(UInt32(accented.size())), accented);

    // Exactly 10000 bytes, the size reported for the property and the longest path taken.
    const std::string longest = "/" + std::string(9999, 'q');
    EXPECT_EQ(setPath(longest), kAudioUnitErr_InvalidProperty);
    EXPECT_EQ(storedPath(), longest);

    // Only the global scope is the instrument's.
    CFStringRef other = createCFString("/elsewhere.wav");
    EXPECT_NE(AudioUnitSetProperty(unit, kQuorvelProperty_FilePath, kAudioUnitScope_Output, 0, other, 8), noErr);
    CFRelease(other);
    EXPECT_EQ(storedPath(), longest);
}

TEST_F(PropertiesTest, InitialisationHandsStoredDataToTheNewEnginesAndAnnouncesPathThenBounds)
{
    open(Layout{44100.0, 2, 4096, false});
    // Given before initialisation, so the data has to wait in the store until the engines exist.
    handOver(stereoSine(4410));
    listen();
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0].id, UInt32(kQuorvelProperty_FilePath));
    EXPECT_EQ(notices[1].id, UInt32(kQuorvelProperty_LoopBounds));
    const auto* channels = instrument().sampleStore().channels();
    // No slice has been rendered yet: initialisation itself hands over the arrays, unlike a set on
    // a running instance, which waits for the next slice.
    expectEveryVoice(true, channels->left.data(), 4410, 8820);
    for (UInt32 i = 0; i < Quorvel::kNumberOfVoices; ++i) {
        // Both envelope lengths follow the sample rate: 220 samples are about 5 ms at 44100 Hz and
        // 480 are 5 ms at 96000 Hz, and the fast release is three times as long in each case.
        EXPECT_EQ(instrument().voice(i).envelope().fastReleaseSamples(), 660.0f);
        EXPECT_EQ(instrument().voice(i).envelope().attackMinSamples(), 220.0f);
        EXPECT_EQ(instrument().voice(i).leftEngine()->sampleRate(), 44100.0f);
    }
    noteOn(60);
    const auto first = renderFor(4096);
    EXPECT_GT(peak(first[0]), 0.01);

    // Again at another rate: new engines, the same data, and sound.
    ASSERT_EQ(AudioUnitUninitialize(unit), noErr);
    const auto format = AUIOElement::CanonicalFormat(96000.0, 2);
    // The stream format is changed between uninitialising and initialising, as an initialised unit
    // generally refuses a new one.
    ASSERT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &format,
                                   sizeof format),
              noErr);
    // Cleared so that the second initialisation is counted alone. The listeners are not registered
    // again, so they must have outlasted the uninitialising.
    notices.clear();
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    EXPECT_EQ(notices.size(), 2u);
    // Compared with the pointer taken before the rate change: the new engines get the same arrays,
    // neither rebuilt nor resampled.
    expectEveryVoice(true, channels->left.data(), 4410, 8820);
    for (UInt32 i = 0; i < Quorvel::kNumberOfVoices; ++i) {
        EXPECT_EQ(instrument().voice(i).envelope().fastReleaseSamples(), 1440.0f);
        EXPECT_EQ(instrument().voice(i).envelope().attackMinSamples(), 480.0f);
        EXPECT_EQ(instrument().voice(i).leftEngine()->sampleRate(), 96000.0f);
    }
    noteOn(60);
    const auto second = renderFor(4096);
    EXPECT_GT(peak(second[0]), 0.01);
}

// The property is still listed, at 16 bytes, when its information is asked for; only fetching the
// view itself fails.
TEST_F(PropertiesTest, CocoaViewNeedsTheRegisteredBundle)
{
    // Opened in-process, the instrument's bundle was never registered.
    AudioUnitCocoaViewInfo info{};
    UInt32 size = sizeof info;
    EXPECT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_CocoaUI, kAudioUnitScope_Global, 0, &info, &size),
              kAudioUnitErr_FileNotFound);
}

TEST_F(PropertiesTest, MidiOutputCallbackInformationAndRecord)
{
    CFArrayRef names = nullptr;
    UInt32 size = sizeof names;
    ASSERT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_MIDIOutputCallbackInfo, kAudioUnitScope_Global, 0, &names,
                                   &size),
              noErr);
    ASSERT_EQ(CFArrayGetCount(names), 1);
    EXPECT_EQ(toStdString(static_cast<CFStringRef>(CFArrayGetValueAtIndex(names, 0))), "MIDI Callback");
    // The array belongs to the caller, who releases it. The string taken from it is only borrowed,
    // so it is read before this.
    CFRelease(names);

    int userData = 0;
    // A lambda without captures converts to the plain function pointer the structure needs. The
    // callback and the address of userData serve only for comparison with what the instrument
    // recorded.
    const AUMIDIOutputCallbackStruct callback{
        [](void*, const AudioTimeStamp*, UInt32, const MIDIPacketList*) -> OSStatus { return noErr; }, &userData};
    EXPECT_EQ(setProperty(kAudioUnitProperty_MIDIOutputCallback, &callback, sizeof callback),
              kAudioUnitErr_InvalidProperty);
    EXPECT_EQ(instrument().midiOutputCallback().midiOutputCallback, callback.midiOutputCallback);
    EXPECT_EQ(instrument().midiOutputCallback().userData, &userData);
}

} // namespace
} // namespace qtest
