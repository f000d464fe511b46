// The saved state: its exact contents, a round trip through an XML file into a new
// instance, and restores that must apply nothing or must go on without the sample.
#include "QuorvelHarness.h"
#include "ScratchFolder.h"

#include "audiofile/DecodedAudio.h"
#include "platform/cf/CFData.h"
#include "platform/cf/CFDictionary.h"
#include "platform/cf/CFNumber.h"
#include "platform/cf/PropertyList.h"

#include <sndfile.h>

#include <bit>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

namespace qtest {
namespace {

using quorvel::test::ScratchFolder;

// A stereo 32-bit float WAV file of the given interleaved samples.
void writeWav(const std::string& path, const std::vector<float>& interleaved, int rate)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    // The function counts in frames, not samples, so the interleaved size is halved: 88200 values
    // make 44100 stereo frames. The ASSERT macros here end only this helper, not the calling test.
    ASSERT_EQ(sf_writef_float(f, interleaved.data(), sf_count_t(interleaved.size() / 2)),
              sf_count_t(interleaved.size() / 2));
    // Closing completes the file, so it has to happen before a test decodes the path.
    sf_close(f);
}

// Copies the bytes out, so the result stays valid after the dictionary is released. The type of
// the value is asked for without a null check, so callers pass keys they expect to be present;
// absence is tested with CFDictionaryContainsKey instead.
std::vector<UInt8> bytesOf(CFDictionaryRef dict, const char* key)
{
    auto data = static_cast<CFDataRef>(CFDictionaryGetValue(dict, CFStringMakeConstantString(key)));
    // A value of another type gives an empty vector, which fails the caller's comparison rather
    // than being read as bytes.
    if (CFGetTypeID(data) != kCFTypeIDData)
        return {};
    const UInt8* p = CFDataGetBytePtr(data);
    return std::vector<UInt8>(p, p + CFDataGetLength(data));
}

UInt32 bigEndianWord(const std::vector<UInt8>& b, std::size_t at)
{
    // Each byte is widened to UInt32 before the shift, so a top byte of 0x80 or more cannot land
    // in the sign bit of an int. The bytes 00 00 00 15 give 21. Nothing checks that at + 3 lies
    // inside the vector; the caller asserts the size first.
    return (UInt32(b[at]) << 24) | (UInt32(b[at + 1]) << 16) | (UInt32(b[at + 2]) << 8) | UInt32(b[at + 3]);
}

// The listener callback: userData is the fixture's notices vector, and appending keeps the order
// of arrival, which the round-trip test compares as well as the count.
void countNotice(void* userData, AudioUnit, AudioUnitPropertyID id, AudioUnitScope, AudioUnitElement)
{
    static_cast<std::vector<AudioUnitPropertyID>*>(userData)->push_back(id);
}

class StateTest : public QuorvelFixture {
protected:
    // Reads the class info as the dictionary a host would store. The caller owns the result, and
    // the tests release it once they are done with it.
    CFDictionaryRef save()
    {
        CFPropertyListRef state = nullptr;
        UInt32 size = sizeof state;
        EXPECT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state, &size),
                  noErr);
        EXPECT_EQ(CFGetTypeID(state), kCFTypeIDDictionary);
        return static_cast<CFDictionaryRef>(state);
    }
    // The property value is the reference itself, so its address and the size of a pointer are
    // passed. The caller keeps its own reference and releases it after the call.
    OSStatus restore(CFPropertyListRef state)
    {
        return AudioUnitSetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state,
                                    sizeof state);
    }
    // Listeners are registered on the current unit, so a test that reopens the instance calls this
    // after open(). Changes made before the call leave no entry in notices.
    void listen()
    {
        for (AudioUnitPropertyID id : {UInt32(kQuorvelProperty_FilePath), UInt32(kQuorvelProperty_LoopBounds)})
            ASSERT_EQ(AudioUnitAddPropertyListener(unit, id, countNotice, &notices), noErr);
    }
    // Two notes over 8192 frames, rendered on a thread of their own so the shared random
    // stream starts from its seed for every instance.
    std::vector<float> performance()
    {
        std::vector<float> sound;
        std::thread player([&] {
            noteOn(60);
            auto first = renderFor(4096);
            noteOn(67, 90);
            noteOff(60);
            auto second = renderFor(4096);
            // Joins the two halves into one run of left, right, left, right, so that two
            // performances can be compared with a single vector equality.
            for (auto* part : {&first, &second})
                for (std::size_t i = 0; i < (*part)[0].size(); ++i) {
                    sound.push_back((*part)[0][i]);
                    sound.push_back((*part)[1][i]);
                }
        });
        // The join comes before sound is returned, so the player thread has finished writing to
        // it.
        player.join();
        return sound;
    }

    UInt32 sampleMissing()
    {
        // Starts at a value that is neither 0 nor 1, so a get that writes nothing cannot pass for
        // an answer.
        UInt32 missing = ~0u;
        UInt32 size = sizeof missing;
        EXPECT_EQ(AudioUnitGetProperty(unit, kQuorvelProperty_SampleMissing, kAudioUnitScope_Global, 0, &missing, &size),
                  noErr);
        return missing;
    }
    std::string storedPath()
    {
        std::vector<char> bytes(10000, '\0');
        UInt32 size = UInt32(bytes.size());
        EXPECT_EQ(AudioUnitGetProperty(unit, kQuorvelProperty_FilePath, kAudioUnitScope_Global, 0, bytes.data(), &size),
                  noErr);
        UInt32 length = 0;
        // The size argument is both input and output, so it is set again for the 4-byte length
        // after serving the path buffer.
        size = sizeof length;
        AudioUnitGetProperty(unit, kQuorvelProperty_FilePathLength, kAudioUnitScope_Global, 0, &length, &size);
        // The separately reported length decides where the path ends, so the zero padding of the
        // 10000-byte buffer stays out of the result.
        return std::string(bytes.data(), length);
    }

    ScratchFolder directory;
    // The property identifiers announced since listen(), in order; the registered listeners hold
    // this vector's address.
    std::vector<AudioUnitPropertyID> notices;
};

TEST_F(StateTest, BeforeAnyAudioDataTheStateHoldsTheParametersAndZeroBounds)
{
    ::testing::internal::CaptureStdout();
    CFDictionaryRef state = save();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Quorvel::SaveState hasAudioData == 0\n");

    // None of the expected values is negative, so -1 cannot be mistaken for a number that was
    // read.
    SInt64 number = -1;
    for (const auto& [key, value] : {std::pair<const char*, SInt64>{"version", 0}, {"type", 0x61756d75},
                                     {"subtype", kTestSubType}, {"manufacturer", 0x5172766c}}) {
        auto n = static_cast<CFNumberRef>(CFDictionaryGetValue(state, CFStringMakeConstantString(key)));
        ASSERT_TRUE(CFNumberGetValue(n, kCFNumberSInt64Type, &number)) << key;
        EXPECT_EQ(number, value) << key;
    }
    const std::vector<UInt8> data = bytesOf(state, "data");
    // Three 4-byte header words and 21 pairs of 8 bytes: 12 + 21 * 8 = 180. The assertion also
    // keeps the word reads below inside the vector.
    ASSERT_EQ(data.size(), 180u);
    EXPECT_EQ(bigEndianWord(data, 0), 0u) << "global scope";
    EXPECT_EQ(bigEndianWord(data, 4), 0u) << "element 0";
    EXPECT_EQ(bigEndianWord(data, 8), 21u);
    for (UInt32 id = 0; id < 21; ++id) {
        // Each pair is an identifier followed by its value. For id 20 the identifier is at 12 +
        // 160 = 172 and the value at 176, ending with the last byte, 179.
        EXPECT_EQ(bigEndianWord(data, 12 + 8 * id), id);
        // The float is compared by its bit pattern, because the state stores the raw 32 bits in
        // big-endian order.
        EXPECT_EQ(bigEndianWord(data, 16 + 8 * id), std::bit_cast<UInt32>(kParameters[id].constructionValue)) << id;
    }
    // Two 32-bit bounds, start and stop, both zero while no sample has set them.
    EXPECT_EQ(bytesOf(state, "LoopIndexes"), std::vector<UInt8>(8, 0));
    EXPECT_FALSE(CFDictionaryContainsKey(state, CFSTR("Path")));
    EXPECT_TRUE(CFDictionaryContainsKey(state, CFSTR("name")));
    CFRelease(state);
}

TEST_F(StateTest, WithAudioDataTheStateHoldsThePathBytesAndTheBounds)
{
    // A 300-byte path, to show that the state keeps a path of this length whole.
    const std::string path = "/" + std::string(299, 's');
    handOver(stereoSine(44100), path);
    ::testing::internal::CaptureStdout();
    CFDictionaryRef state = save();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Quorvel::SaveState hasAudioData == 1\n");
    // Start 0, then stop 44100 = 0xAC44 with the lowest byte first. This order is the reverse of
    // the big-endian words in "data".
    EXPECT_EQ(bytesOf(state, "LoopIndexes"), (std::vector<UInt8>{0x00, 0x00, 0x00, 0x00, 0x44, 0xAC, 0x00, 0x00}));
    const std::vector<UInt8> saved = bytesOf(state, "Path");
    EXPECT_EQ(std::string(saved.begin(), saved.end()), path);
    CFRelease(state);

    const std::string accented = "/home/zoë/音.wav";
    // Only the path changes here, not the audio data; the next save has to follow it.
    setPath(accented);
    state = save();
    const std::vector<UInt8> utf8 = bytesOf(state, "Path");
    EXPECT_EQ(std::string(utf8.begin(), utf8.end()), accented) << "UTF-8, byte for byte";
    CFRelease(state);
}

TEST_F(StateTest, ASavedStateReopensInANewInstanceAndSoundsTheSame)
{
    const std::string file = directory.file("grün loop.wav");
    writeWav(file, stereoSine(44100, 180.0, 270.0), 44100);
    const DecodedAudio decoded = decodeStereoFloat(file, 44100.0);
    ASSERT_TRUE(decoded.ok()) << decoded.message;
    handOver(decoded.samples, file);
    const std::pair<AudioUnitParameterID, float> settings[] = {
        {kParam_Pitch, 0.6f},   {kParam_GrainSize, 0.5f}, {kParam_Magic, 0.3f},  {kParam_ReverseFile, 1.0f},
        {kParam_FXDryWet, 0.4f}, {kParam_FXSpread, 0.5f}, {kParam_Release, 0.01f}};
    for (const auto& [id, value] : settings)
        setParameter(id, value);
    // The set answers with this status even though it takes the bounds: the state saved below
    // restores them as 1000 and 30000. The other tests that assert on setBounds rely on the same
    // answer.
    ASSERT_EQ(setBounds(1000, 30000), kAudioUnitErr_InvalidProperty);
    const std::vector<float> original = performance();
    // Two silent performances would also be equal, so the original has to be audible for the last
    // comparison to mean anything.
    ASSERT_GT(peak(original), 0.01);

    CFDictionaryRef state = save();
    std::string error;
    const std::string stateFile = directory.file("preset.aupreset");
    ASSERT_TRUE(PropertyList::writeFile(stateFile, state, &error)) << error;
    CFRelease(state);
    CFPropertyListRef read = PropertyList::readFile(stateFile, &error);
    ASSERT_NE(read, nullptr) << error;

    // A new instance takes over, so the settings, bounds, path and sound checked below can only
    // have come from the state file.
    open(Layout{});
    listen();
    EXPECT_EQ(restore(read), noErr);
    CFRelease(read);
    EXPECT_EQ(notices, (std::vector<AudioUnitPropertyID>{kQuorvelProperty_LoopBounds, kQuorvelProperty_FilePath,
                                                         kQuorvelProperty_LoopBounds}))
        << "the loop-bounds set announces itself, then the path and the bounds are announced";
    // Exact equality is right here, since the parameters travel as raw float bits and are never
    // turned into decimal text.
    for (const auto& [id, value] : settings)
        EXPECT_EQ(parameter(id), value) << id;
    EXPECT_EQ(bounds(), std::make_pair(1000u, 30000u));
    EXPECT_EQ(instrument().filePath(), file);
    // The direction is not set directly in this test; it follows from restoring kParam_ReverseFile
    // at 1.
    EXPECT_TRUE(instrument().sampleStore().playsReversed());
    EXPECT_EQ(performance(), original) << "bit for bit";
}

// A state whose loop was saved before its file was shortened: a loop end past the new
// end is cut there; a loop that lies wholly past it loops the whole sample, and says so.
TEST_F(StateTest, ALoopPastTheEndOfAShortenedFileIsCutOrLoopsTheWholeSample)
{
    const std::string file = directory.file("shortened.wav");
    writeWav(file, stereoSine(48000), 44100);
    const DecodedAudio decoded = decodeStereoFloat(file, 44100.0);
    ASSERT_TRUE(decoded.ok()) << decoded.message;
    handOver(decoded.samples, file);
    struct Case {
        UInt32 start, stop;
        std::pair<UInt32, UInt32> restored;
        bool said;
    };
    // The sample has 48000 frames. In the first case only the stop lies past the end, so it
    // becomes 48000. In the second the start does too, leaving nothing to loop. In the third the
    // stop comes before the start, which is treated the same way as a loop outside the sample.
    for (const Case& c : {Case{1000, 90000, {1000, 48000}, false}, Case{60000, 90000, {0, 48000}, true},
                          Case{30000, 20000, {0, 48000}, true}}) {
        // Puts the bounds back to the whole sample, so each case starts from the same state and
        // not from what the previous one restored.
        ASSERT_EQ(setBounds(0, 48000), kAudioUnitErr_InvalidProperty);
        CFDictionaryRef saved = save();
        CFMutableDictionaryRef state = CFDictionaryCreateMutableCopy(nullptr, 0, saved);
        CFRelease(saved);
        // The words are copied in the machine's own byte order, which on a little-endian machine
        // is the order the saved entry uses.
        const UInt32 words[2] = {c.start, c.stop};
        CFDataRef loop = CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(words), 8);
        CFDictionarySetValue(state, CFSTR("LoopIndexes"), loop);
        // The dictionary retains the value it was given, so the local reference can go at once.
        CFRelease(loop);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(restore(state), noErr);
        const std::string log = ::testing::internal::GetCapturedStderr();
        CFRelease(state);
        EXPECT_EQ(bounds(), c.restored) << c.start << ":" << c.stop;
        EXPECT_EQ(log.find("lies outside the sample (48000 frames); the whole sample loops") != std::string::npos,
                  c.said)
            << log;
        noteOn(60);
        EXPECT_GT(peak(renderFor(4096)[0]), 0.001) << c.start << ":" << c.stop << " sounds";
        noteOff(60);
        // Renders on after the note-off, so the release has frames to run in before the next case
        // plays its note.
        renderFor(8192);
    }
}

// Loop bounds are frames at the rate they were saved at; restored at another rate they
// are scaled, so they loop the same part of the sound, decoded at the new rate.
TEST_F(StateTest, TheSampleIsDecodedAtTheOutputRateAndTheBoundsFollowIt)
{
    const std::string file = directory.file("one second.wav");
    writeWav(file, stereoSine(44100), 44100);
    handOver(decodeStereoFloat(file, 44100.0).samples, file);
    ASSERT_EQ(setBounds(1000, 44100), kAudioUnitErr_InvalidProperty);
    CFDictionaryRef state = save();
    Float64 savedRate = 0;
    ASSERT_TRUE(CFNumberGetValue(static_cast<CFNumberRef>(CFDictionaryGetValue(state, CFSTR("LoopIndexesRate"))),
                                 kCFNumberFloat64Type, &savedRate));
    EXPECT_EQ(savedRate, 44100.0);

    struct Case {
        double rate;
        // The saved bounds are multiplied by the new rate over 44100 and rounded to the nearest
        // frame: 1000 becomes 1088.4, so 1088, at 48000, and 2176.9, so 2177, at 96000. The stop
        // of 44100 lands on the end of the sample at each rate.
        std::pair<UInt32, UInt32> bounds;
    } cases[] = {{48000.0, {1088, 48000}}, {96000.0, {2177, 96000}}, {44100.0, {1000, 44100}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        open(Layout{c.rate});
        EXPECT_EQ(restore(state), noErr);
        // The file lasts one second, so its length in frames equals the rate it was decoded at.
        EXPECT_EQ(instrument().sampleStore().frameCount(), UInt32(c.rate));
        EXPECT_EQ(bounds(), c.bounds);
    }

    // A state saved before the rate was kept restores its bounds as they are.
    CFMutableDictionaryRef older = CFDictionaryCreateMutableCopy(nullptr, 0, state);
    CFDictionaryRemoveValue(older, CFSTR("LoopIndexesRate"));
    open(Layout{96000.0});
    EXPECT_EQ(restore(older), noErr);
    // At 96000 the sample has 96000 frames, so the unscaled stop of 44100 lies inside it and is
    // not cut either.
    EXPECT_EQ(bounds(), std::make_pair(1000u, 44100u));

    // A rate that is no rate makes the state malformed, like any other damaged entry.
    const Float64 zero = 0.0;
    CFNumberRef bad = CFNumberCreate(nullptr, kCFNumberFloat64Type, &zero);
    CFDictionarySetValue(older, CFSTR("LoopIndexesRate"), bad);
    EXPECT_EQ(restore(older), kAudioUnitErr_InvalidPropertyValue);
    // This replaces the zero with an entry of the wrong type: text is refused even when it spells
    // a valid rate.
    CFDictionarySetValue(older, CFSTR("LoopIndexesRate"), CFSTR("44100"));
    EXPECT_EQ(restore(older), kAudioUnitErr_InvalidPropertyValue);
    CFRelease(bad);
    CFRelease(older);
    CFRelease(state);
}

TEST_F(StateTest, AMalformedStateOrOneOfAnotherComponentAppliesNothing)
{
    handOver(stereoSine(1000), "/samples/kept.wav");
    setParameter(kParam_Pitch, 0.25f);
    setBounds(5, 6);
    CFDictionaryRef valid = save();
    // The live values now differ from the saved ones, 0.75 against 0.25 and 7:8 against 5:6, so
    // applying any of them from a refused state would show.
    setParameter(kParam_Pitch, 0.75f);
    setBounds(7, 8);

    const UInt8 four[4] = {0, 0, 0, 0};
    std::vector<UInt8> data = bytesOf(valid, "data");
    std::vector<UInt8> unknownId = data;
    // Byte 12 + 160 + 3 = 175 is the low byte of the last identifier. It turns 20 into 21, one
    // past the highest known identifier.
    unknownId[12 + 8 * 20 + 3] = 21;  // the last pair's identifier
    std::vector<UInt8> otherScope = data;
    // Byte 3 is the low byte of the scope word at the start of the data.
    otherScope[3] = 2;
    const SInt64 otherCode = 0x41424344;
    struct Case {
        const char* what;
        const char* key;
        CFTypeRef value;  // null: remove the key
    };
    // Each case damages one entry of an otherwise valid state, so the refusal can only come from
    // that entry. The loop releases each value after its single use.
    const Case cases[] = {
        {"truncated data", "data", CFDataCreate(nullptr, data.data(), 100)},
        {"data that is not data", "data", CFSTR("parameters")},
        {"an unknown parameter", "data", CFDataCreate(nullptr, unknownId.data(), CFIndex(unknownId.size()))},
        {"parameters of the output scope", "data", CFDataCreate(nullptr, otherScope.data(), CFIndex(otherScope.size()))},
        {"LoopIndexes of 4 bytes", "LoopIndexes", CFDataCreate(nullptr, four, 4)},
        {"LoopIndexes that are not data", "LoopIndexes", CFSTR("0 44100")},
        {"a Path that is not data", "Path", CFNumberCreate(nullptr, kCFNumberSInt64Type, &otherCode)},
        {"another subtype", "subtype", CFNumberCreate(nullptr, kCFNumberSInt64Type, &otherCode)},
        {"another manufacturer", "manufacturer", CFNumberCreate(nullptr, kCFNumberSInt64Type, &otherCode)},
        {"another type", "type", CFNumberCreate(nullptr, kCFNumberSInt64Type, &otherCode)},
        {"a name that is not text", "name", CFDataCreate(nullptr, four, 4)},
    };
    // Called after the changes above, so the empty notices at the end speak for the refused
    // restores alone.
    listen();
    for (const Case& c : cases) {
        CFMutableDictionaryRef broken = CFDictionaryCreateMutableCopy(nullptr, 0, valid);
        CFDictionarySetValue(broken, CFStringMakeConstantString(c.key), c.value);
        EXPECT_EQ(restore(broken), kAudioUnitErr_InvalidPropertyValue) << c.what;
        CFRelease(broken);
        CFRelease(c.value);
        // This matters most where the damage is outside "data": the parameters there are still
        // good, yet they must not be applied, so the whole state has to be checked before anything
        // is set.
        EXPECT_EQ(parameter(kParam_Pitch), 0.75f) << c.what;
        EXPECT_EQ(bounds(), std::make_pair(7u, 8u)) << c.what;
    }
    EXPECT_EQ(restore(CFSTR("not a dictionary")), kAudioUnitErr_InvalidPropertyValue);
    EXPECT_TRUE(notices.empty());
    CFRelease(valid);
}

TEST_F(StateTest, AMissingFileKeepsParametersAndBoundsAndIsReportedOnce)
{
    // Saved from a fresh instance, so Pitch is at its initial 0.5 and there is no Path entry; both
    // the path and the bounds are added by hand below.
    CFDictionaryRef saved = save();
    CFMutableDictionaryRef state = CFDictionaryCreateMutableCopy(nullptr, 0, saved);
    CFRelease(saved);
    const std::string missing = directory.file("gone.wav");
    CFDataRef path = CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(missing.data()), CFIndex(missing.size()));
    CFDictionarySetValue(state, CFSTR("Path"), path);
    CFRelease(path);
    const UInt32 words[2] = {3, 40};
    CFDataRef loop = CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(words), 8);
    CFDictionarySetValue(state, CFSTR("LoopIndexes"), loop);
    CFRelease(loop);
    // Changed after the save, so reading 0.5 later proves that the parameters were restored
    // despite the missing file.
    setParameter(kParam_Pitch, 0.9f);

    ::testing::internal::CaptureStderr();
    EXPECT_EQ(restore(state), noErr);
    const std::string log = ::testing::internal::GetCapturedStderr();
    CFRelease(state);
    EXPECT_NE(log.find(missing), std::string::npos) << log;
    // One newline means one line of log, so the failure is not reported a second time.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_EQ(parameter(kParam_Pitch), 0.5f) << "the saved parameters";
    // With no sample to measure against, the bounds are kept exactly as saved, neither cut nor
    // replaced.
    EXPECT_EQ(bounds(), std::make_pair(3u, 40u));
    EXPECT_FALSE(instrument().sampleStore().hasAudioData());
    noteOn(60);
    const auto sound = renderFor(1024);
    // Without audio data a held note gives exact silence, hence the comparison with zero and no
    // tolerance.
    EXPECT_EQ(peak(sound[0]), 0.0);

    // The missing sample stays named: read back, reported as missing, saved again, so
    // the state loads it once the file is back.
    EXPECT_EQ(sampleMissing(), 1u);
    EXPECT_EQ(storedPath(), missing);
    CFDictionaryRef again = save();
    EXPECT_EQ(bytesOf(again, "Path"), std::vector<UInt8>(missing.begin(), missing.end()));
    // The file now appears at the very path the second state names, and a new instance restores
    // that state.
    writeWav(missing, stereoSine(4410), 44100);
    open(Layout{});
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(restore(again), noErr);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    CFRelease(again);
    EXPECT_TRUE(instrument().sampleStore().hasAudioData()) << "back, it loads";
    EXPECT_EQ(sampleMissing(), 0u);
}

// No file's path holds a NUL byte: a state or a path set naming one is refused whole,
// instead of loading the part before it and saving the NUL back.
TEST_F(StateTest, APathHoldingANulByteIsRefused)
{
    const std::string file = directory.file("a.wav");
    writeWav(file, stereoSine(4410), 44100);
    CFDictionaryRef saved = save();
    CFMutableDictionaryRef state = CFDictionaryCreateMutableCopy(nullptr, 0, saved);
    CFRelease(saved);
    // The part before the NUL names a file that exists, so code that stopped at the NUL would load
    // it and the checks below would notice.
    const std::string withNul = file + std::string(1, '\0') + "tail";
    CFDataRef path = CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(withNul.data()), CFIndex(withNul.size()));
    CFDictionarySetValue(state, CFSTR("Path"), path);
    CFRelease(path);
    EXPECT_EQ(restore(state), kAudioUnitErr_InvalidPropertyValue);
    CFRelease(state);
    EXPECT_FALSE(instrument().sampleStore().hasAudioData());
    EXPECT_EQ(instrument().filePath(), "");

    // The string is made from an explicit length, so the NUL and the tail after it are part of it
    // and reach the property set.
    CFStringRef string = CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(withNul.data()),
                                                 CFIndex(withNul.size()), kCFStringEncodingUTF8, false);
    ASSERT_NE(string, nullptr);
    EXPECT_EQ(setProperty(kQuorvelProperty_FilePath, string, sizeof(CFStringRef)), kAudioUnitErr_InvalidPropertyValue);
    CFRelease(string);
    EXPECT_EQ(instrument().filePath(), "");
}

} // namespace
} // namespace qtest
