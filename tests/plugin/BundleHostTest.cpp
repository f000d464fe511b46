// The instrument as a host meets it: found through the registry in the build tree's
// Quorvel.component, opened, given a decoded sound file the way the editor hands one
// over, played from MIDI, and asked for its editor.
#include "plugin/QuorvelProperties.h"
#include "platform/au/AUIOElement.h"
#include "platform/au/AudioBufferListStorage.h"
#include "platform/au/AudioComponent.h"
#include "platform/au/ComponentRegistry.h"
#include "audiofile/DecodedAudio.h"
#include "platform/cf/CFString.h"
#include "platform/cf/CFURL.h"

#include "ScratchFolder.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace {

using namespace quorvel;

// The build tree has to be on the search path before the lookup. The null first argument starts
// the search at the beginning, and the result is null when nothing matches, which SetUp checks.
AudioComponent findQuorvel()
{
    ComponentRegistry::shared().addSearchPath(QUORVEL_BINARY_DIR);
    const AudioComponentDescription d{kAudioUnitType_MusicDevice, fourCharCode("qgrn"), fourCharCode("Qrvl"), 0, 0};
    return AudioComponentFindNext(nullptr, &d);
}

// A mono 16-bit file at 48 kHz: the decoder converts it for the instrument.
std::string writeTone(const std::string& directory)
{
    const std::string path = directory + "/tone.wav";
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    // An ASSERT would not compile here, since it returns without a value and this function returns
    // a string.
    EXPECT_NE(f, nullptr);
    // One second of sound at 48 kHz, a 220 Hz sine peaking at 12000 of 32767.
    std::vector<short> samples(48000);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = short(12000.0 * std::sin(2.0 * 3.14159265358979 * 220.0 * double(i) / 48000.0));
    sf_writef_short(f, samples.data(), sf_count_t(samples.size()));
    // Closing completes the file on disk, so it has to happen before the path is handed to the
    // decoder.
    sf_close(f);
    return path;
}

// Gives each test a fresh instance of the registered component. The component belongs to the
// registry and is not disposed; only the instance is.
class BundleHostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        component = findQuorvel();
        // The directory macro is joined to the text at compile time, so it has to expand to a
        // string literal.
        ASSERT_NE(component, nullptr) << "Quorvel.component is not in " QUORVEL_BINARY_DIR;
        ASSERT_EQ(AudioComponentInstanceNew(component, &unit), noErr);
    }
    void TearDown() override
    {
        // TearDown runs even when an assertion stopped SetUp, and then there may be no instance to
        // dispose of.
        if (unit != nullptr) {
            EXPECT_EQ(AudioComponentInstanceDispose(unit), noErr);
        }
    }

    AudioComponent component = nullptr;
    AudioUnit unit = nullptr;
};

TEST_F(BundleHostTest, TheRegistrationNamesTheInstrument)
{
    CFStringRef name = nullptr;
    ASSERT_EQ(AudioComponentCopyName(component, &name), noErr);
    EXPECT_EQ(toStdString(name), "Quorvel: Quorvel");
    // A name obtained through a Copy call belongs to the caller, who releases it.
    CFRelease(name);
    UInt32 version = 0;
    ASSERT_EQ(AudioComponentGetVersion(component, &version), noErr);
    // 65537 is 0x00010001, which the Audio Unit version layout reads as 1.0.1.
    EXPECT_EQ(version, 65537u);
}

TEST_F(BundleHostTest, ADecodedFileHandedOverPlaysFromMidi)
{
    const test::ScratchFolder directory;
    const std::string file = writeTone(directory.path().string());

    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    Float64 rate = 0.0;
    UInt32 size = sizeof rate;
    // The decoder is told the instrument's own rate, so the 48 kHz file arrives already converted
    // to it.
    ASSERT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_SampleRate, kAudioUnitScope_Global, 0, &rate, &size), noErr);
    const DecodedAudio decoded = decodeStereoFloat(file, rate);
    ASSERT_TRUE(decoded.ok()) << decoded.message;

    // The editor's hand-over: data, the path string itself, its length, the bounds.
    EXPECT_EQ(AudioUnitSetProperty(unit, kQuorvelProperty_AudioData, kAudioUnitScope_Global, 0, decoded.samples.data(),
                                   UInt32(decoded.samples.size() * sizeof(float))),
              kAudioUnitErr_InvalidProperty);
    CFStringRef path = createCFString(file);
    // The string reference itself is passed as the data, not the address of the variable holding
    // it, and the size is that of a pointer.
    EXPECT_EQ(AudioUnitSetProperty(unit, kQuorvelProperty_FilePath, kAudioUnitScope_Global, 0, path, sizeof path),
              kAudioUnitErr_InvalidProperty);
    // Read before the string is released. CFStringGetLength counts UTF-16 units, which equals the
    // number of bytes only while the path is plain ASCII.
    const UInt32 length = UInt32(CFStringGetLength(path));
    CFRelease(path);
    EXPECT_EQ(AudioUnitSetProperty(unit, kQuorvelProperty_FilePathLength, kAudioUnitScope_Global, 0, &length,
                                   sizeof length),
              kAudioUnitErr_InvalidProperty);
    // Start and end in frames, not samples or bytes; here they span the whole decoded file.
    const UInt32 bounds[2] = {0, UInt32(decoded.frameCount())};
    EXPECT_EQ(AudioUnitSetProperty(unit, kQuorvelProperty_LoopBounds, kAudioUnitScope_Global, 0, bounds, sizeof bounds),
              kAudioUnitErr_InvalidProperty);

    // Sized to exactly the length handed over, with no room for a terminating zero, so the text is
    // rebuilt from the range and not as a C string.
    std::vector<char> reported(length);
    size = length;
    ASSERT_EQ(AudioUnitGetProperty(unit, kQuorvelProperty_FilePath, kAudioUnitScope_Global, 0, reported.data(), &size),
              noErr);
    EXPECT_EQ(std::string(reported.begin(), reported.end()), file);

    // Note-on for note 60 at velocity 110 on the first channel, at the start of the next slice.
    ASSERT_EQ(MusicDeviceMIDIEvent(unit, 0x90, 60, 110, 0), noErr);
    std::vector<float> left(512), right(512);
    quorvel::AudioBufferListStorage buffers(2);
    double energy = 0.0;
    for (int slice = 0; slice < 40; ++slice) {
        AudioTimeStamp stamp{};
        // The time moves on by one slice per call, 0, 512, 1024 and so on to 19968, and the flag
        // marks the sample time as the only valid field.
        stamp.mSampleTime = slice * 512.0;
        stamp.mFlags = kAudioTimeStampSampleTimeValid;
        ASSERT_EQ(AudioUnitRender(unit, nullptr, &stamp, 0, 512, buffers.stereo(left.data(), right.data(), 512)), noErr);
        for (std::size_t i = 0; i < 512; ++i) {
            // Checked before summing, as a single NaN or infinity would spoil the total.
            ASSERT_TRUE(std::isfinite(left[i]) && std::isfinite(right[i]));
            energy += double(left[i]) * left[i] + double(right[i]) * right[i];
        }
    }
    // Over 40 slices of 512 frames in two channels, that is 40960 samples, a sum of 1.0 is an RMS
    // level of only about 0.005: enough to rule out silence without fixing a loudness.
    EXPECT_GT(energy, 1.0) << "the instrument sounds";
    ASSERT_EQ(MusicDeviceMIDIEvent(unit, 0x80, 60, 0, 0), noErr);
}

TEST_F(BundleHostTest, TheEditorIsNamedInsideTheBundle)
{
    // Checks what both cases share and releases the class name. The bundle location is left to the
    // caller, because one case expects a URL to release and the other expects null.
    auto viewInfo = [&](AudioUnitCocoaViewInfo& info) {
        UInt32 size = sizeof info;
        EXPECT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_CocoaUI, kAudioUnitScope_Global, 0, &info, &size), noErr);
        // 16 bytes are two 8-byte pointers, the bundle location and one class name.
        EXPECT_EQ(size, 16u);
        EXPECT_EQ(toStdString(info.mCocoaAUViewClass[0]), "Quorvel_ViewFactory");
        CFRelease(info.mCocoaAUViewClass[0]);
    };
    namespace fs = std::filesystem;
    const fs::path editor = fs::path(QUORVEL_BINARY_DIR) / "Quorvel.component/Contents/Resources/Quorvel_ViewFactory.bundle";
    // Until the editor is built, a stand-in directory shows where the answer points.
    const bool standIn = !fs::exists(editor);
    if (standIn)
        fs::create_directories(editor);
    AudioUnitCocoaViewInfo info{};
    viewInfo(info);
    ASSERT_NE(info.mCocoaAUViewBundleLocation, nullptr);
    EXPECT_EQ(fs::path(pathOf(info.mCocoaAUViewBundleLocation)), editor);
    CFRelease(info.mCocoaAUViewBundleLocation);
    // Only a directory made by this test is removed. With a real editor in place it is left alone,
    // and the case of the missing bundle is not tried.
    if (standIn) {
        fs::remove(editor);
        AudioUnitCocoaViewInfo missing{};
        viewInfo(missing);
        EXPECT_EQ(missing.mCocoaAUViewBundleLocation, nullptr) << "no editor bundle: an empty location, still a success";
    }
}

} // namespace
