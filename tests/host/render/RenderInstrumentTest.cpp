// quorvel-render end to end with the real instrument: what the program writes is
// compared with rendering the same scenario through the instance API here, and the
// program's promises (determinism, state round trip, demo) are checked on its output.
//
// The instrument's random source is one state per process, seeded on first use, so a
// reference render must be the first in its process: each one runs in a child.

#include "RunProgram.h"
#include "SoundFiles.h"
#include "ScratchFolder.h"

#include "platform/au/AudioBufferListStorage.h"
#include "platform/au/AudioComponent.h"
#include "platform/cf/CFString.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace quorvel {
namespace {

using testing::HasSubstr;

// Times are in frames of the scenario's rate. offFrame must lie after onFrame: the reference sends
// offs first within a frame, and noteArgs subtracts the two as unsigned numbers.
struct Note {
    std::uint64_t onFrame, offFrame;
    int key, velocity;
};

// One description feeds both sides of the comparison: the command line built for the program and
// the direct calls in referenceRender. The rate should be a whole number, since the command line
// passes it as an int.
struct Scenario {
    double rate;
    std::uint32_t block;
    std::uint64_t frames;
    std::vector<Note> notes;
};

// The same scenario through the instance API, the way a host would drive it: the
// editor's hand-over, then slices on the grid of `block` frames, cut at every event.
std::vector<float> referenceRender(const Scenario& s, const std::vector<float>& sample, const std::string& path)
{
    // Type, subtype and manufacturer pick the component; the null first argument below starts the
    // search at the beginning of the registered components.
    const AudioComponentDescription d{kAudioUnitType_MusicDevice, fourCharCode("qgrn"), fourCharCode("Qrvl"), 0, 0};
    AudioComponent component = AudioComponentFindNext(nullptr, &d);
    if (component == nullptr)
        return {};
    AudioUnit unit = nullptr;
    if (AudioComponentInstanceNew(component, &unit) != noErr)
        return {};
    // The byte counts of 4 describe one channel, not two, because non-interleaved audio keeps each
    // channel in its own buffer.
    AudioStreamBasicDescription f{s.rate, kAudioFormatLinearPCM,
                                  kAudioFormatFlagsNativeFloatPacked | kAudioFormatFlagIsNonInterleaved, 4, 1, 4, 2, 32, 0};
    // An audio unit takes its stream format and its largest slice before it is initialised, so
    // both are set ahead of AudioUnitInitialize.
    AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &f, sizeof f);
    AudioUnitSetProperty(unit, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, &s.block, 4);
    if (AudioUnitInitialize(unit) != noErr)
        return {};
    // The size is in bytes, four for each float, while the loop end further down is in frames: a
    // second of stereo at 44100 is 88200 floats, 352800 bytes and 44100 frames.
    AudioUnitSetProperty(unit, 65530, kAudioUnitScope_Global, 0, sample.data(), UInt32(sample.size() * 4));
    CFStringRef p = createCFString(path);
    AudioUnitSetProperty(unit, 65531, kAudioUnitScope_Global, 0, p, 8);
    // Counted in UTF-16 units, not bytes, and read before the release gives up this function's
    // hold on the string.
    const UInt32 length = UInt32(CFStringGetLength(p));
    CFRelease(p);
    AudioUnitSetProperty(unit, 65534, kAudioUnitScope_Global, 0, &length, 4);
    const UInt32 loop[2] = {0, UInt32(sample.size() / 2)};
    AudioUnitSetProperty(unit, 65533, kAudioUnitScope_Global, 0, loop, 8);

    // Sort key for one message. offFirst is 0 for offs and 1 for ons, so ending notes come first
    // on a shared frame, and order keeps the given sequence among equals, which std::sort alone
    // does not promise.
    struct Event {
        std::uint64_t frame;
        int offFirst;
        std::size_t order;
        UInt32 status, key, velocity;
    };
    std::vector<Event> events;
    for (const Note& n : s.notes) {
        events.push_back({n.onFrame, 1, events.size(), 0x90, UInt32(n.key), UInt32(n.velocity)});
        events.push_back({n.offFrame, 0, events.size(), 0x80, UInt32(n.key), 0});
    }
    std::sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
        return std::tie(a.frame, a.offFirst, a.order) < std::tie(b.frame, b.offFirst, b.order);
    });

    // Every slice is at most one block long, so these buffers fit them all and are reused.
    std::vector<float> left(s.block), right(s.block), out;
    AudioBufferListStorage list(2);
    std::size_t next = 0;
    for (std::uint64_t at = 0; at < s.frames;) {
        // Comparing for equality is enough because slices end at the next event's frame, so no
        // event is stepped over. Each message therefore goes out with offset 0, just before the
        // slice it starts.
        while (next < events.size() && events[next].frame == at) {
            MusicDeviceMIDIEvent(unit, events[next].status, events[next].key, events[next].velocity, 0);
            ++next;
        }
        // The next grid line strictly after `at`, capped by the end of the scenario. With blocks
        // of 512 and an event at 1000, the slice from 512 stops at 1000, the next one runs from
        // 1000 to 1024, and the grid continues at 1536.
        std::uint64_t end = std::min<std::uint64_t>((at / s.block + 1) * s.block, s.frames);
        if (next < events.size())
            end = std::min(end, events[next].frame);
        const auto frames = UInt32(end - at);
        // The sample time continues from the frames already rendered, so the cuts add no gap or
        // overlap to the instrument's timeline.
        AudioTimeStamp t{};
        t.mSampleTime = double(at);
        t.mFlags = kAudioTimeStampSampleTimeValid;
        if (AudioUnitRender(unit, nullptr, &t, 0, frames, list.stereo(left.data(), right.data(), frames)) != noErr)
            return {};
        for (UInt32 i = 0; i < frames; ++i) {
            out.push_back(left[i]);
            out.push_back(right[i]);
        }
        at = end;
    }
    AudioUnitUninitialize(unit);
    AudioComponentInstanceDispose(unit);
    return out;
}

// Runs the reference render in a child process and hands back its samples.
std::vector<float> referenceInChild(const Scenario& s, const std::vector<float>& sample, const std::string& path,
                                    const std::string& resultFile)
{
    // The child starts as a copy of this process's memory, so the random source is unused in it
    // only if this process has not run the instrument itself. The component path set in the child
    // does not reach the parent either.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("QUORVEL_COMPONENT_PATH", QUORVEL_COMPONENT_DIR, 1);
        const std::vector<float> out = referenceRender(s, sample, path);
        std::ofstream f(resultFile, std::ios::binary);
        f.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size() * 4));
        ::_exit(out.empty() ? 1 : 0);
    }
    int status = 0;
    // Waiting comes before reading, since the result file is the only way the samples return from
    // the child.
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the reference render failed";
    const std::string bytes = test::fileBytes(resultFile);
    std::vector<float> out(bytes.size() / 4);
    // Copying the bytes avoids reading a char buffer through a float pointer, which alignment and
    // aliasing rules forbid.
    std::memcpy(out.data(), bytes.data(), out.size() * 4);
    return out;
}

// GoogleTest builds a new fixture for each test, so the scratch folder belongs to one test and
// file names such as in.wav can be reused.
class RenderInstrumentTest : public testing::Test {
protected:
    test::ProgramResult render(std::vector<std::string> args)
    {
        args.push_back("--quiet");
        return test::runProgram(QUORVEL_RENDER_PROGRAM, args, {{"QUORVEL_COMPONENT_PATH", QUORVEL_COMPONENT_DIR}});
    }

    // A second of a chord of sines with a little noise: something to granulate.
    std::vector<float> writeSample(const std::string& name, int rate)
    {
        std::vector<float> s(std::size_t(rate) * 2);
        // A fixed seed and wrapping unsigned arithmetic give the same noise on every run, which
        // the comparisons between renders depend on.
        std::uint32_t noise = 12345;
        for (std::size_t i = 0; i < s.size(); ++i) {
            noise = noise * 1664525u + 1013904223u;
            const double t = double(i / 2) / rate;
            // Samples are interleaved, so i / 2 gives both channels the same time while i % 2
            // tunes the second sine to 330 Hz on the left and 331 Hz on the right. The noise uses
            // the top 24 bits, scaled to -1 up to just under 1, and the sum stays within 0.55.
            s[i] = float(0.3 * std::sin(2 * M_PI * 220 * t) + 0.2 * std::sin(2 * M_PI * (330 + (i % 2)) * t) +
                         0.05 * (double(noise >> 8) / 8388608.0 - 1.0));
        }
        test::writeStereoFloatWav(dir.file(name), rate, s);
        return s;
    }

    static std::vector<std::string> noteArgs(const Scenario& s)
    {
        std::vector<std::string> args;
        for (const Note& n : s.notes) {
            char text[96];
            // Seventeen significant digits bring a double back unchanged from text, so frame 1000
            // at 44100 survives the trip through seconds and still rounds to frame 1000.
            std::snprintf(text, sizeof text, "%.17g:%d:%d:%.17g", double(n.onFrame) / s.rate, n.key, n.velocity,
                          double(n.offFrame - n.onFrame) / s.rate);
            args.insert(args.end(), {"--note", text});
        }
        return args;
    }

    void expectProgramMatchesReference(const Scenario& s)
    {
        const std::vector<float> sample = writeSample("in.wav", int(s.rate));
        const std::string out = dir.file("out.wav");
        std::vector<std::string> args = {"--sample", dir.file("in.wav"), "--out", out,
                                         "--rate", std::to_string(int(s.rate)), "--block", std::to_string(s.block),
                                         "--length", std::to_string(double(s.frames) / s.rate)};
        for (const std::string& a : noteArgs(s))
            args.push_back(a);
        const auto r = render(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const test::SoundFile written = test::readSoundFile(out);
        // The equal lengths asserted here and for the reference let the search below index both
        // arrays with one counter.
        ASSERT_EQ(written.frames(), s.frames);
        const std::vector<float> reference = referenceInChild(s, sample, dir.file("in.wav"), dir.file("ref.raw"));
        ASSERT_EQ(reference.size(), written.samples.size());
        // Comparing bytes and not values makes the match exact: 0.0 and -0.0 count as different,
        // and identical NaN bits as equal, which is why finiteness is checked separately.
        std::size_t firstDifference = 0;
        while (firstDifference < reference.size() &&
               std::memcmp(&reference[firstDifference], &written.samples[firstDifference], 4) == 0)
            ++firstDifference;
        EXPECT_EQ(firstDifference, reference.size()) << "first difference at frame " << firstDifference / 2;
        // Two silent renders would match as well, so the energy shows that there was sound to
        // compare.
        double energy = 0.0;
        for (float v : written.samples) {
            ASSERT_TRUE(std::isfinite(v));
            energy += double(v) * v;
        }
        EXPECT_GT(energy, 1.0) << "the render is silent";
    }

    test::ScratchFolder dir;
};

// Notes off the grid (cutting slices) and overlapping.
TEST_F(RenderInstrumentTest, MatchesTheInstanceApiBitForBitWithOverlappingNotes)
{
    // The onset at 5000 lies 392 frames into its 512-frame block, and two notes start there
    // together, so their given order counts too.
    expectProgramMatchesReference({44100, 512, 66150, {{1000, 30000, 60, 100}, {5000, 50000, 64, 90}, {5000, 20000, 67, 127}}});
}

// Seven notes held together: the seventh steals a voice.
TEST_F(RenderInstrumentTest, MatchesTheInstanceApiWhenASeventhNoteSteals)
{
    Scenario s{44100, 256, 44100, {}};
    // Onsets run from 300 to 12300 and all offs are at 40000, so all seven notes are held from
    // frame 12300 on.
    for (int i = 0; i < 7; ++i)
        s.notes.push_back({std::uint64_t(300 + 2000 * i), 40000, 55 + 3 * i, 70 + 5 * i});
    expectProgramMatchesReference(s);
}

TEST_F(RenderInstrumentTest, MatchesTheInstanceApiAt48kHz)
{
    // Covers both positions on the grid of 480: frames 0 and 24000 fall on grid lines, while 12345
    // falls 345 frames into a block.
    expectProgramMatchesReference({48000, 480, 48000, {{0, 24000, 69, 100}, {12345, 40000, 57, 80}}});
}

TEST_F(RenderInstrumentTest, SameCommandSameBytesAndTheDefaultLengthEndsInSilence)
{
    writeSample("in.wav", 44100);
    const std::vector<std::string> args = {"--sample", dir.file("in.wav"), "--note", "0.1:60:100:0.4", "--note",
                                           "0.3:72:80:0.2", "--param", "Release=0.05"};
    auto withOut = [&](const std::string& name) {
        auto a = args;
        a.insert(a.end(), {"--out", dir.file(name)});
        return a;
    };
    ASSERT_EQ(render(withOut("a.wav")).exitCode, 0);
    ASSERT_EQ(render(withOut("b.wav")).exitCode, 0);
    EXPECT_TRUE(test::fileBytes(dir.file("a.wav")) == test::fileBytes(dir.file("b.wav"))) << "the renders differ";

    // Last event 0.5 s, a release of 15 ms + 0.75 s, then silence and 0.5 s of tail.
    const test::SoundFile a = test::readSoundFile(dir.file("a.wav"));
    const double seconds = double(a.frames()) / 44100;
    // The limits are 1.765 s and 2.265 s; the half second between them leaves room for the wait
    // until the output is silent.
    EXPECT_GT(seconds, 0.5 + 0.765 + 0.5);
    EXPECT_LT(seconds, 0.5 + 0.765 + 0.5 + 0.5);
    // Finds the last frame on which either channel is not exactly zero; even the faintest
    // remainder counts as sound.
    std::size_t lastSound = 0;
    for (std::size_t f = 0; f < a.frames(); ++f)
        if (a.samples[2 * f] != 0.0f || a.samples[2 * f + 1] != 0.0f)
            lastSound = f;
    EXPECT_GT(lastSound, std::size_t(0.5 * 44100)) << "the release is heard";
    EXPECT_GE(a.frames() - lastSound, std::size_t(0.5 * 44100)) << "at least the tail is silent";
}

// Grains built whole (through the spectral effect, reversed and modulated) on worker
// threads or on the rendering thread alone: the same file.
TEST_F(RenderInstrumentTest, TheThreadCountChangesNoByte)
{
    unsetenv("QUORVEL_RENDER_WORKERS");   // the test runs' switch would override --threads
    writeSample("in.wav", 48000);
    std::vector<std::string> args = {"--sample", dir.file("in.wav"), "--rate", "48000", "--block", "128",
                                     "--length", "1.5", "--param", "7=0.5", "--param", "19=0.5", "--param", "14=1",
                                     "--param", "8=0.6"};
    // Six notes held together from 0.05 s to 1.05 s keep many grains going without the voice
    // stealing that a seventh brings.
    for (const char* key : {"48", "52", "55", "60", "64", "67"})
        args.insert(args.end(), {"--note", std::string("0.05:") + key + ":100:1"});
    auto rendered = [&](const std::string& threads) {
        auto a = args;
        a.insert(a.end(), {"--threads", threads, "--out", dir.file("t" + threads + ".wav")});
        const auto r = render(a);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return test::fileBytes(dir.file("t" + threads + ".wav"));
    };
    const auto alone = rendered("1");
    // Two empty results would compare equal, so the size is checked first; 1.5 s at 48000 is 72000
    // frames, well above this limit.
    EXPECT_GT(alone.size(), 100000u);
    EXPECT_TRUE(alone == rendered("4")) << "four threads rendered other bytes than one";
    EXPECT_TRUE(alone == rendered("20")) << "twenty threads rendered other bytes than one";
    EXPECT_EQ(render({"--sample", dir.file("in.wav"), "--out", dir.file("x.wav"), "--threads", "0"}).exitCode, 2);
}

TEST_F(RenderInstrumentTest, RenderFromTheSavedStateAloneSoundsTheSame)
{
    writeSample("in.wav", 44100);
    const std::string state = dir.file("state.plist");
    auto r = render({"--sample", dir.file("in.wav"), "--out", dir.file("a.wav"), "--param", "Grain Size=0.3",
                     "--param", "Pitch=0.6", "--loop", "2000:30000", "--note", "0.05:62:110:0.6", "--save-state",
                     state});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(test::fileBytes(state), HasSubstr("<key>Path</key>"));
    // Sample, loop and parameters are left out and can only come from the state, whereas the note
    // is given again on the command line.
    r = render({"--state", state, "--out", dir.file("b.wav"), "--note", "0.05:62:110:0.6"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(test::fileBytes(dir.file("a.wav")) == test::fileBytes(dir.file("b.wav"))) << "the renders differ";

    // The same state with a parameter overridden sounds different.
    r = render({"--state", state, "--out", dir.file("c.wav"), "--note", "0.05:62:110:0.6", "--param", "Pitch=0.4"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // This also shows that the equality above means something: a pitch of 0.4 in place of the
    // saved 0.6 has to change the bytes.
    EXPECT_FALSE(test::fileBytes(dir.file("a.wav")) == test::fileBytes(dir.file("c.wav")))
        << "the overriding parameter was not applied";
}

TEST_F(RenderInstrumentTest, DemoWritesSecondsOfFiniteSound)
{
    const auto r = render({"--demo", "--out", dir.file("demo.wav")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const test::SoundFile demo = test::readSoundFile(dir.file("demo.wav"));
    ASSERT_EQ(demo.channels, 2);
    EXPECT_EQ(demo.rate, 44100);
    const double seconds = double(demo.frames()) / 44100;
    EXPECT_GT(seconds, 5.0);
    EXPECT_LT(seconds, 20.0);
    double energy = 0.0;
    float peak = 0.0f;
    for (float v : demo.samples) {
        ASSERT_TRUE(std::isfinite(v));
        energy += double(v) * v;
        peak = std::max(peak, std::abs(v));
    }
    // The average level rules out a file that is silent but for a click, which the peak alone
    // would let through.
    EXPECT_GT(std::sqrt(energy / double(demo.samples.size())), 0.01);
    EXPECT_GT(peak, 0.05f);
}

} // namespace
} // namespace quorvel
