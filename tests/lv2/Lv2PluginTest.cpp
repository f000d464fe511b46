// Quorvel.lv2 in an offline lilv host: it plays exactly what quorvel-render plays for
// the same performance, its state moves with a project and survives a missing sample,
// its presets set the ports, and a Reverse File change reaches the sound.

#include "Lv2TestHost.h"
#include "ScratchFolder.h"

#include "plugin/FactoryPresets.h"
#include "plugin/QuorvelProperties.h"
#include "lv2/InstrumentAccess.h"
#include "lv2/QuorvelLv2Uris.h"
#include "platform/au/AudioComponent.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <algorithm>
#include <atomic>
#include <tuple>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace quorvel;
using namespace quorvel::lv2;
using qtest::Lv2TestHost;
using qtest::Lv2World;

// The sample file, quorvel-render and the hosts here all run at this rate and block size. The
// bit-for-bit comparison rests on that: frame numbers mean the same everywhere and both sides cut
// their cycles at the same places.
constexpr double kRate = 44100.0;
constexpr std::uint32_t kBlock = 512;

struct Note {
    double start;
    int key;
    int velocity;
    double duration;
};

// Notes are in seconds, the loop is a start and end in sample frames. An empty loop sends no
// bounds at all, which leaves the plug-in on its own.
struct Performance {
    std::vector<std::pair<QuorvelParameterID, float>> parameters;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> loop;
    std::vector<Note> notes;
    double seconds = 1.0;
};

struct Stereo {
    std::vector<float> left, right;
};

// Rounds to the nearest frame, so a product that lands a hair under a whole number does not lose a
// frame: 1.2 s gives 52920. The time must not be negative, as the result is unsigned.
std::uint64_t frameAt(double seconds) { return std::uint64_t(std::llround(seconds * kRate)); }

// A sample with something in every grain: two decaying partials per channel and a
// little deterministic noise, so direction and loop bounds change what is heard.
void writeSample(const fs::path& path, double seconds)
{
    const auto frames = std::size_t(seconds * kRate);
    std::vector<float> data(2 * frames);
    std::uint32_t noise = 12345;
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = double(i) / kRate;
        const double decay = std::exp(-2.0 * t);
        noise = noise * 1664525u + 1013904223u;
        const double n = (double(noise >> 8) / double(1u << 24) - 0.5) * 0.05;
        data[2 * i] = float(decay * (0.4 * std::sin(2 * M_PI * 220 * t) + 0.2 * std::sin(2 * M_PI * 555 * t)) + n);
        data[2 * i + 1] = float((1 - decay) * 0.4 * std::sin(2 * M_PI * 330 * t) + 0.2 * std::sin(2 * M_PI * 97 * t));
    }
    ASSERT_TRUE(qtest::writeStereoSample(path.string(), kRate, data)) << sf_strerror(nullptr);
}

// Gives an empty Stereo when the file does not open or is not stereo, so a caller has to check the
// length before it compares anything.
Stereo readSoundFile(const fs::path& path)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    Stereo out;
    if (file == nullptr || info.channels != 2)
        return out;
    std::vector<float> data(std::size_t(info.frames) * 2);
    sf_readf_float(file, data.data(), info.frames);
    sf_close(file);
    for (std::size_t i = 0; i < std::size_t(info.frames); ++i) {
        out.left.push_back(data[2 * i]);
        out.right.push_back(data[2 * i + 1]);
    }
    return out;
}

// The performance through quorvel-render: its own decoding, hand-over and slicing.
Stereo renderWithQuorvelRender(const Performance& p, const fs::path& sample, const fs::path& out)
{
    // Numbers go through the stream's default six significant digits. A parameter or time that
    // needs more would reach quorvel-render rounded, while the plug-in gets the full value, and
    // the two sounds could differ.
    std::ostringstream command;
    command << "'" << QUORVEL_RENDER_PROGRAM << "' --quiet --rate " << kRate << " --block " << kBlock << " --length "
            << p.seconds << " --sample '" << sample.string() << "' --out '" << out.string() << "'";
    for (const auto& [id, value] : p.parameters)
        command << " --param " << id << "=" << value;
    if (p.loop)
        command << " --loop " << p.loop->first << ":" << p.loop->second;
    for (const Note& n : p.notes)
        command << " --note " << n.start << ":" << n.key << ":" << n.velocity << ":" << n.duration;
    command << " > /dev/null";
    // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns a
    // value. After a failure the file is still read, and the caller's length check has to stop the
    // test.
    EXPECT_EQ(std::system(command.str().c_str()), 0) << command.str();
    return readSoundFile(out);
}

// Ports, then the sample and loop as patch:Set messages in a cycle of no frames, as a
// host does before it starts playing; the worker takes them before the first note.
void prepare(Lv2TestHost& host, const Performance& p, const fs::path& sample)
{
    for (const auto& [id, value] : p.parameters)
        host.setControl(id, value);
    host.setSamplePath(0, sample.string());
    if (p.loop) {
        host.setLoopBound(0, true, std::int32_t(p.loop->first));
        host.setLoopBound(0, false, std::int32_t(p.loop->second));
    }
    host.run(0, nullptr, nullptr);
    host.waitForWorker();
}

// The notes as MIDI events, cycle by cycle on the quorvel-render grid, on an audio
// thread of their own: the instrument's random stream is the render thread's, and a
// new thread starts it afresh as quorvel-render's process does.
// `everyCycle`, when given, adds events of its own to each cycle.
using CycleEvents = std::function<void(Lv2TestHost&)>;
Stereo playOnThisThread(Lv2TestHost& host, const Performance& p, const CycleEvents& everyCycle);

Stereo play(Lv2TestHost& host, const Performance& p, const CycleEvents& everyCycle = {})
{
    Stereo out;
    std::thread audio([&] { out = playOnThisThread(host, p, everyCycle); });
    audio.join();
    return out;
}

Stereo playOnThisThread(Lv2TestHost& host, const Performance& p, const CycleEvents& everyCycle)
{
    struct Event {
        std::uint64_t frame;
        std::uint8_t status, key, velocity;
    };
    std::vector<Event> events;
    for (const Note& n : p.notes) {
        events.push_back({frameAt(n.start), 0x90, std::uint8_t(n.key), std::uint8_t(n.velocity)});
        events.push_back({frameAt(n.start + n.duration), 0x80, std::uint8_t(n.key), 0});
    }
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.frame < b.frame; });

    const std::uint64_t total = frameAt(p.seconds);
    Stereo out;
    out.left.resize(total);
    out.right.resize(total);
    std::size_t next = 0;
    for (std::uint64_t start = 0; start < total; start += kBlock) {
        const auto frames = std::uint32_t(std::min<std::uint64_t>(kBlock, total - start));
        for (; next < events.size() && events[next].frame < start + frames; ++next)
            host.midi(std::uint32_t(events[next].frame - start), events[next].status, events[next].key,
                      events[next].velocity);
        if (everyCycle)
            everyCycle(host);
        host.run(frames, out.left.data() + start, out.right.data() + start);
    }
    return out;
}

double peak(const Stereo& s)
{
    double p = 0.0;
    for (std::size_t i = 0; i < s.left.size(); ++i)
        p = std::max({p, double(std::fabs(s.left[i])), double(std::fabs(s.right[i]))});
    return p;
}

// Compares bits and not values: 0.0 and -0.0 count as different, and a NaN equals one with the
// same bits. The length check returns early, which keeps the loop inside both buffers. One count
// and the first differing frame are reported instead of a failure per frame.
void expectIdentical(const Stereo& a, const Stereo& b)
{
    ASSERT_EQ(a.left.size(), b.left.size());
    std::size_t differing = 0, first = a.left.size();
    for (std::size_t i = 0; i < a.left.size(); ++i)
        if (std::memcmp(&a.left[i], &b.left[i], 4) != 0 || std::memcmp(&a.right[i], &b.right[i], 4) != 0) {
            ++differing;
            first = std::min(first, i);
        }
    EXPECT_EQ(differing, 0u) << "first differing frame " << first;
}

// The loop runs from 0.1 s to 0.9 s, the end being the exact length of the fixture's sample (0.9 *
// 44100 = 39690). The notes overlap, up to three at once, and start inside blocks as well as on
// their edges. The last one ends at 0.86 s, which leaves 0.34 s for what sounds on after it.
const Performance kPerformance{
    {{kParam_GrainSize, 0.3f}, {kParam_Magic, 0.2f}, {kParam_FXDryWet, 0.4f}, {kParam_FXSpread, 0.3f},
     {kParam_Release, 0.01f}, {kParam_Pitch, 0.6f}, {kParam_ReverseFile, 1.0f}},
    std::make_pair(4410u, 39690u),
    {{0.0, 60, 100, 0.6}, {0.25, 67, 90, 0.5}, {0.5, 72, 110, 0.3}, {0.61, 48, 70, 0.25}},
    1.2,
};

class Lv2PluginTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(world.plugin(), nullptr) << "Quorvel.lv2 not found in " QUORVEL_LV2_PATH;
        fs::create_directories(dir / "project");
        sample = dir / "project" / "sample.wav";
        writeSample(sample, 0.9);
    }

    const quorvel::test::ScratchFolder folder;
    const fs::path dir = folder.path();
    Lv2World world;
    fs::path sample;
};

TEST_F(Lv2PluginTest, PlaysBitForBitWhatQuorvelRenderPlays)
{
    // The length and the peak are checked first, so that two empty or silent renders cannot pass
    // as identical.
    const Stereo expected = renderWithQuorvelRender(kPerformance, sample, dir / "render.wav");
    ASSERT_EQ(expected.left.size(), frameAt(kPerformance.seconds));
    ASSERT_GT(peak(expected), 0.01);

    Lv2TestHost host(world, kRate, kBlock);
    ASSERT_TRUE(host.ok());
    prepare(host, kPerformance, sample);
    expectIdentical(play(host, kPerformance), expected);

    // Every UI learns the sample and the loop from the notify port.
    host.getProperties(0);
    // One buffer serves both channels, as this cycle is run for its announcements and its sound is
    // not looked at.
    std::vector<float> scratch(kBlock);
    host.run(kBlock, scratch.data(), scratch.data());
    EXPECT_EQ(host.announced().sample, sample.string());
    EXPECT_EQ(host.announced().loopStart, 4410);
    EXPECT_EQ(host.announced().loopEnd, 39690);
}

TEST_F(Lv2PluginTest, RatesOutsideWhatTheInstrumentPlaysAreRefusedWithALineAndTheLimitsPlay)
{
    // The instrument's memory grows with the rate (a gigahertz would take tens of
    // gigabytes): such a host gets no instance, and a line that says why.
    for (double rate : {7999.0, 768001.0, 4e6, 1e9, 0.0}) {
        SCOPED_TRACE(rate);
        Lv2TestHost host(world, rate, kBlock);
        EXPECT_FALSE(host.ok());
        const auto lines = host.logLines();
        ASSERT_EQ(lines.size(), 1u);
        char expected[96];
        std::snprintf(expected, sizeof expected, "the sample rate %.0f Hz is outside what Quorvel plays", rate);
        EXPECT_NE(lines[0].find(expected), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find("(8000 to 768000 Hz)"), std::string::npos) << lines[0];
    }
    for (double rate : {8000.0, 768000.0}) {
        SCOPED_TRACE(rate);
        Lv2TestHost host(world, rate, kBlock);
        ASSERT_TRUE(host.ok()) << (host.logLines().empty() ? "" : host.logLines()[0]);
        prepare(host, Performance{}, sample);
        std::vector<float> left(kBlock), right(kBlock);
        host.midi(0, 0x90, 60, 100);
        double loudest = 0.0;
        for (int cycle = 0; cycle < 40; ++cycle) {
            host.run(kBlock, left.data(), right.data());
            for (float v : left)
                loudest = std::max(loudest, double(std::fabs(v)));
        }
        EXPECT_GT(loudest, 0.001);
        EXPECT_TRUE(host.logLines().empty());
    }
}

// An automation lane of a property sends its value every cycle, changed or not, and a
// host re-sends its properties after a preset or a relocate: what changes nothing must
// change nothing, so the sound stays bit for bit that of the fixed loop. A loop end
// past the sample's end is the end the instrument holds, so it is no change either.
TEST_F(Lv2PluginTest, PropertiesSentAgainUnchangedEveryCycleChangeNothing)
{
    const Stereo expected = renderWithQuorvelRender(kPerformance, sample, dir / "render.wav");
    ASSERT_GT(peak(expected), 0.01);
    struct Case {
        const char* name;
        bool inlineWork;  // a host exporting does the work inside the cycle
        std::int32_t loopEnd;
    };
    for (const Case& c : {Case{"worker thread", false, 39690}, Case{"work inside the cycle", true, 39690},
                          Case{"loop end past the sample", false, 50000}}) {
        SCOPED_TRACE(c.name);
        Lv2TestHost host(world, kRate, kBlock);
        ASSERT_TRUE(host.ok());
        prepare(host, kPerformance, sample);
        host.runWorkInline(c.inlineWork);
        const Stereo played = play(host, kPerformance, [&](Lv2TestHost& h) {
            h.setSamplePath(0, sample.string());
            h.setLoopBound(0, true, 4410);
            h.setLoopBound(0, false, c.loopEnd);
        });
        expectIdentical(played, expected);
        EXPECT_TRUE(host.logLines().empty()) << host.logLines().front();
    }
}

TEST_F(Lv2PluginTest, AnInstrumentThatCannotLoadALibrarySaysWhichInTheHostsLog)
{
    // A copy of the bundle whose instrument needs a library the system lacks, as on a
    // machine without FFTW: the host's log names the library and the packages.
    const fs::path folder = dir / "lv2";
    fs::create_directories(folder);
    fs::copy(QUORVEL_LV2_BUNDLE_DIR, folder / "Quorvel.lv2", fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    const fs::path instrument = folder / "Quorvel.lv2" / "lib" / "audio-components" / "Quorvel.component" / "Contents" /
                                "Quorvel.so";
    ASSERT_TRUE(fs::exists(instrument));
    fs::copy_file(QUORVEL_NEEDS_MISSING_LIBRARY, instrument, fs::copy_options::overwrite_existing);

    Lv2World elsewhere(folder.string());
    ASSERT_NE(elsewhere.plugin(), nullptr);
    Lv2TestHost host(elsewhere, kRate, kBlock);
    EXPECT_FALSE(host.ok());
    const auto lines = host.logLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("liblv2_test_missing_dependency.so: cannot open shared object file"), std::string::npos)
        << lines[0];
    EXPECT_NE(lines[0].find("libfftw3-single3"), std::string::npos) << lines[0];
}

TEST_F(Lv2PluginTest, ReverseFileTurnedOnWhilePlayingTurnsTheSampleRound)
{
    // Turned on before the sample arrives (the loop bounds pick the direction)...
    Lv2TestHost before(world, kRate, kBlock);
    prepare(before, kPerformance, sample);
    const Stereo reversed = play(before, kPerformance);

    // ...and turned on once the sample plays forward: the same sound.
    Performance forward = kPerformance;
    std::erase_if(forward.parameters, [](const auto& p) { return p.first == kParam_ReverseFile; });
    Lv2TestHost after(world, kRate, kBlock);
    prepare(after, forward, sample);
    after.setControl(kParam_ReverseFile, 1.0f);
    after.run(0, nullptr, nullptr);
    after.waitForWorker();
    // play takes the notes and the length from the performance and never its parameters, so
    // Reverse File comes from the port set above.
    expectIdentical(play(after, kPerformance), reversed);

    // Guards the comparison above: if direction made no difference to the sound, that one would
    // pass without proving anything.
    Lv2TestHost plain(world, kRate, kBlock);
    prepare(plain, forward, sample);
    const Stereo forwardSound = play(plain, forward);
    EXPECT_NE(forwardSound.left, reversed.left);
}

TEST_F(Lv2PluginTest, StateRestoredInANewInstanceRendersTheSameAndMovesWithTheProject)
{
    Stereo original;
    {
        Lv2TestHost host(world, kRate, kBlock);
        prepare(host, kPerformance, sample);
        ASSERT_TRUE(host.saveState((dir / "project").string()));
        original = play(host, kPerformance);
    }
    ASSERT_GT(peak(original), 0.01);
    // The sample lies inside the project, so the state names it relative to it.
    std::ifstream saved(dir / "project" / "state.ttl");
    const std::string text((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("sample.wav"), std::string::npos) << text;
    EXPECT_EQ(text.find(dir.string()), std::string::npos) << text;

    // After the move a path to the old place leads nowhere, so the sample is found only if its
    // name is resolved against the folder the state now lies in.
    fs::rename(dir / "project", dir / "moved");
    Lv2TestHost restored(world, kRate, kBlock);
    ASSERT_TRUE(restored.restoreState((dir / "moved" / "state.ttl").string()));
    restored.run(0, nullptr, nullptr);
    restored.waitForWorker();
    for (const auto& [id, value] : kPerformance.parameters)
        EXPECT_EQ(restored.control(id), value) << kParameters[id].name;
    // Nothing but notes is passed in here, so an equal sound means that the parameters, sample and
    // loop all came from the state.
    expectIdentical(play(restored, kPerformance), original);
    EXPECT_EQ(restored.announced().sample, (dir / "moved" / "sample.wav").string());
    EXPECT_EQ(restored.announced().loopStart, 4410);
    EXPECT_EQ(restored.announced().loopEnd, 39690);
}

// Hosts load user presets (which hold the sample and the loop) on their GUI thread
// while run() goes on. Restored again and again beside a running audio thread, the
// instance plays once the last restore has landed exactly what a restore into a quiet
// one plays; the thread sanitizer build watches every restore. The performance draws
// no random numbers (no scatter, no spectral effect), so what the audio thread played
// meanwhile leaves no trace once the voices are reset.
TEST_F(Lv2PluginTest, StatesRestoredBesideARunningRunLandAsAQuietRestoreDoes)
{
    const Performance performance{{{kParam_GrainSize, 0.3f}, {kParam_Release, 0.01f}, {kParam_Pitch, 0.6f}},
                                  std::make_pair(4410u, 30000u),
                                  {{0.0, 60, 100, 0.4}, {0.2, 67, 90, 0.3}},
                                  0.7};
    const fs::path other = dir / "project" / "other.wav";
    writeSample(other, 0.5);
    const Performance otherPerformance{{{kParam_GrainSize, 0.7f}, {kParam_Volume, 0.5f}},
                                       std::make_pair(1000u, 20000u), {}, 0.1};
    // Both saved beside their samples, as a project keeps them.
    for (const auto& [name, p, file] : {std::tuple{"a.ttl", performance, sample}, {"b.ttl", otherPerformance, other}}) {
        Lv2TestHost host(world, kRate, kBlock);
        prepare(host, p, file);
        ASSERT_TRUE(host.saveState((dir / "project").string()));
        fs::rename(dir / "project" / "state.ttl", dir / "project" / name);
    }
    const std::string stateA = (dir / "project" / "a.ttl").string();
    const std::string stateB = (dir / "project" / "b.ttl").string();

    Lv2TestHost quiet(world, kRate, kBlock);
    ASSERT_TRUE(quiet.restoreState(stateA));
    quiet.run(0, nullptr, nullptr);
    quiet.waitForWorker();
    const Stereo expected = play(quiet, performance);
    ASSERT_GT(peak(expected), 0.01);

    Lv2TestHost busy(world, kRate, kBlock);
    prepare(busy, otherPerformance, other);
    std::atomic<bool> stop{false};
    std::atomic<int> cycles{0};
    std::thread audio([&] {
        std::vector<float> left(kBlock), right(kBlock);
        for (int cycle = 0; !stop.load(); ++cycle) {
            if (cycle % 16 == 0)
                busy.midi(0, 0x90, std::uint8_t(55 + cycle / 16 % 12), 100);
            if (cycle % 16 == 9)
                busy.midi(0, 0x80, std::uint8_t(55 + cycle / 16 % 12), 0);
            if (cycle % 5 == 0)
                busy.getProperties(0);
            busy.run(kBlock, left.data(), right.data());
            cycles.fetch_add(1);
        }
    });
    for (int round = 0; round < 8; ++round) {
        const int before = cycles.load();
        ASSERT_TRUE(busy.restoreStateBesideRun(round % 2 == 0 ? stateB : stateA));
        // Each restore lands among cycles: the next waits until a few have run.
        while (cycles.load() < before + 3)
            std::this_thread::yield();
    }
    stop = true;
    audio.join();
    busy.waitForWorker();
    busy.run(0, nullptr, nullptr);  // takes the worker's answers
    busy.waitForWorker();
    busy.run(0, nullptr, nullptr);
    busy.reactivate();  // ends the voices the audio thread left sounding

    const Stereo landed = play(busy, performance);
    expectIdentical(landed, expected);
    EXPECT_EQ(busy.announced().sample, sample.string());
    EXPECT_EQ(busy.announced().loopStart, 4410);
    EXPECT_EQ(busy.announced().loopEnd, 30000);
    for (const auto& [id, value] : performance.parameters)
        EXPECT_EQ(busy.control(id), value) << kParameters[id].name;
}

TEST_F(Lv2PluginTest, AProjectWhoseSampleWentMissingLoadsItsParametersAndSaysSo)
{
    {
        Lv2TestHost host(world, kRate, kBlock);
        prepare(host, kPerformance, sample);
        ASSERT_TRUE(host.saveState((dir / "project").string()));
    }
    fs::remove(sample);

    Lv2TestHost restored(world, kRate, kBlock);
    ASSERT_TRUE(restored.restoreState((dir / "project" / "state.ttl").string()));
    restored.run(0, nullptr, nullptr);
    restored.waitForWorker();
    for (const auto& [id, value] : kPerformance.parameters)
        EXPECT_EQ(restored.control(id), value) << kParameters[id].name;
    const auto lines = restored.logLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("sample.wav"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("did not load"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[0].find(".."), std::string::npos) << lines[0];

    const Stereo silent = play(restored, kPerformance);
    EXPECT_EQ(peak(silent), 0.0);
    EXPECT_FALSE(restored.announced().sample.has_value());

    // Saved again, the project still names the file, to be found when it is back.
    fs::create_directories(dir / "again");
    ASSERT_TRUE(restored.saveState((dir / "again").string()));
    std::ifstream saved(dir / "again" / "state.ttl");
    const std::string text((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("sample.wav"), std::string::npos) << text;
}

TEST_F(Lv2PluginTest, PresetsSetEveryParameterAndKeepTheSample)
{
    Lv2TestHost host(world, kRate, kBlock);
    prepare(host, Performance{}, sample);
    for (const FactoryPreset& preset : factoryPresets()) {
        SCOPED_TRACE(preset.label);
        // Moves a port away from what the last preset left, so a preset that does not set Volume
        // shows up as 0.9 in the comparison below.
        host.setControl(kParam_Volume, 0.9f);
        ASSERT_TRUE(host.applyPreset((std::string(kPresetUriPrefix) + preset.symbol).c_str()));
        const auto values = presetValues(preset);
        for (std::size_t i = 0; i < kNumberOfParameters; ++i)
            EXPECT_EQ(host.control(std::uint32_t(i)), values[i]) << kParameters[i].name;
        host.run(0, nullptr, nullptr);
        host.waitForWorker();
        // The empty parameter list leaves the ports as the preset set them.
        const Performance note{{}, std::nullopt, {{0.0, 60, 100, 0.3}}, 0.4};
        EXPECT_GT(peak(play(host, note)), 0.001);
    }
    EXPECT_EQ(host.announced().sample, sample.string());
}

TEST_F(Lv2PluginTest, ASampleThatCannotBeReadIsLoggedAndTheOldOneKeepsPlaying)
{
    // A relative path would be read against the host's working folder and saved so:
    // LV2 paths are absolute, and a relative one is refused like a missing file.
    const std::string missing = (dir / "no-such-file.wav").string();
    for (const std::string& path : {missing, std::string("project/sample.wav")}) {
        SCOPED_TRACE(path);
        Lv2TestHost host(world, kRate, kBlock);
        prepare(host, Performance{}, sample);
        host.setSamplePath(0, path);
        host.run(0, nullptr, nullptr);
        host.waitForWorker();
        const Performance note{{}, std::nullopt, {{0.0, 60, 100, 0.3}}, 0.4};
        EXPECT_GT(peak(play(host, note)), 0.01);
        EXPECT_EQ(host.announced().sample, sample.string());
        const auto lines = host.logLines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("'" + path + "'"), std::string::npos) << lines[0];
        if (path != missing) {
            EXPECT_NE(lines[0].find("is relative"), std::string::npos) << lines[0];
        }
    }
}

// Loop bounds past the end of the sample: an end is cut there, a loop left with nothing
// to play keeps the one that plays; each says so in the host's log.
TEST_F(Lv2PluginTest, LoopBoundsPastTheSampleAreCutOrRefusedAndLogged)
{
    const std::int32_t frames = std::int32_t(0.9 * kRate);
    Lv2TestHost host(world, kRate, kBlock);
    // A loop short of the end, so that an end past the sample moves it (an end that
    // cuts to the one held changes nothing and is dropped).
    prepare(host, Performance{{}, std::make_pair(0u, std::uint32_t(frames - 1000)), {}, 1.0}, sample);
    host.setLoopBound(0, false, frames + 50000);
    host.run(0, nullptr, nullptr);
    host.waitForWorker();
    host.run(0, nullptr, nullptr);  // takes the worker's answer
    host.getProperties(0);
    std::vector<float> scratch(kBlock);
    host.run(kBlock, scratch.data(), scratch.data());
    EXPECT_EQ(host.announced().loopEnd, frames);
    auto lines = host.logLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("lies past the end of the sample (" + std::to_string(frames) + " frames)"),
              std::string::npos)
        << lines[0];

    host.setLoopBound(0, true, frames + 10);
    host.run(0, nullptr, nullptr);
    host.waitForWorker();
    lines = host.logLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[1].find("leaves nothing of the sample"), std::string::npos) << lines[1];
    const Performance note{{}, std::nullopt, {{0.0, 60, 100, 0.3}}, 0.4};
    EXPECT_GT(peak(play(host, note)), 0.01) << "the loop that played plays on";
}

TEST_F(Lv2PluginTest, SamplesSetWhileNotesPlayAreTakenWithoutStoppingTheAudio)
{
    // The worker hands new samples over while the audio thread keeps rendering; the
    // thread sanitizer build watches the hand-over.
    // Two files in turn: the same one again would change nothing.
    const fs::path other = dir / "project" / "other.wav";
    writeSample(other, 0.5);
    Lv2TestHost host(world, kRate, kBlock);
    prepare(host, Performance{}, sample);
    std::vector<float> left(kBlock), right(kBlock);
    host.midi(0, 0x90, 60, 100);
    for (int cycle = 0; cycle < 200; ++cycle) {
        if (cycle % 20 == 0)
            host.setSamplePath(0, (cycle % 40 == 0 ? other : sample).string());
        if (cycle % 7 == 0)
            host.setLoopBound(0, true, cycle * 10);
        host.run(kBlock, left.data(), right.data());
        for (std::uint32_t i = 0; i < kBlock; ++i)
            ASSERT_TRUE(std::isfinite(left[i]) && std::isfinite(right[i]));
    }
    host.waitForWorker();
    host.run(kBlock, left.data(), right.data());
    host.getProperties(0);
    host.run(kBlock, left.data(), right.data());
    EXPECT_EQ(host.announced().loopStart, 1960);
}

} // namespace

namespace {

// The notes of a performance without its loop, for a sample that loops whole.
Performance wholeSample(Performance p)
{
    p.loop.reset();
    p.parameters.erase(std::remove_if(p.parameters.begin(), p.parameters.end(),
                                      [](const auto& v) { return v.first == kParam_ReverseFile; }),
                       p.parameters.end());
    return p;
}

// Feeds `input` into the audio inputs with Capture on, then turns it off; the take
// reaches the instrument through the worker.
// Answers the highest input level the plug-in showed meanwhile.
float capture(Lv2TestHost& host, const Stereo& input)
{
    float level = 0.0f;
    std::vector<float> scratch(kBlock);
    host.setControl(kPortCapture, 1.0f);
    for (std::size_t start = 0; start < input.left.size(); start += kBlock) {
        const auto frames = std::uint32_t(std::min<std::size_t>(kBlock, input.left.size() - start));
        host.setInputs(input.left.data() + start, input.right.data() + start);
        host.run(frames, scratch.data(), scratch.data());
        level = std::max(level, host.control(kPortInputLevel));
    }
    host.setInputs(nullptr, nullptr);
    host.setControl(kPortCapture, 0.0f);
    host.run(kBlock, scratch.data(), scratch.data());
    host.waitForWorker();
    // The worker's answer arrives after this cycle and is announced in the next.
    host.run(kBlock, scratch.data(), scratch.data());
    host.run(kBlock, scratch.data(), scratch.data());
    return level;
}

}

// Audio into the plug-in's inputs with Capture on: the take is the sample, plays bit
// for bit what quorvel-render plays from a WAV of the same input, and is saved into
// the project (the one file the plug-in writes), from where a new instance plays it.
TEST_F(Lv2PluginTest, ACaptureTakeIsTheSampleAndIsSavedWithTheProject)
{
    const Performance performance = wholeSample(kPerformance);
    const Stereo input = readSoundFile(sample);
    ASSERT_EQ(input.left.size(), frameAt(0.9));
    const Stereo expected = renderWithQuorvelRender(performance, sample, dir / "render.wav");
    ASSERT_GT(peak(expected), 0.01);

    Lv2TestHost host(world, kRate, kBlock);
    ASSERT_TRUE(host.ok());
    for (const auto& [id, value] : performance.parameters)
        host.setControl(id, value);
    EXPECT_NEAR(capture(host, input), peak(input), 1e-6);
    ASSERT_TRUE(host.announced().sample.has_value());
    EXPECT_EQ(host.announced().sample->rfind("capture:", 0), 0u) << *host.announced().sample;
    EXPECT_EQ(host.announced().loopStart, 0);
    EXPECT_EQ(host.announced().loopEnd, std::int32_t(input.left.size()));
    EXPECT_EQ(host.control(kPortInputClipped), 0.0f);
    expectIdentical(play(host, performance), expected);

    const fs::path project = dir / "saved";
    fs::create_directories(project);
    ASSERT_TRUE(host.saveState(project.string()));
    std::vector<fs::path> takes;
    for (const auto& entry : fs::directory_iterator(project))
        if (entry.path().extension() == ".wav")
            takes.push_back(entry.path());
    ASSERT_EQ(takes.size(), 1u);
    EXPECT_EQ(takes[0].filename().string().rfind("capture-", 0), 0u) << takes[0];
    const Stereo kept = readSoundFile(takes[0]);
    EXPECT_EQ(kept.left, input.left);
    EXPECT_EQ(kept.right, input.right);

    Lv2TestHost reopened(world, kRate, kBlock);
    ASSERT_TRUE(reopened.ok());
    ASSERT_TRUE(reopened.restoreState((project / "state.ttl").string()));
    reopened.run(0, nullptr, nullptr);
    reopened.waitForWorker();
    expectIdentical(play(reopened, performance), expected);
    EXPECT_EQ(reopened.announced().sample, takes[0].string());
}

// A Capture port toggled every cycle never holds the audio thread up: every take that
// ends is taken, and the last one is the sample.
TEST_F(Lv2PluginTest, ACaptureToggledEveryCycleKeepsPlaying)
{
    Lv2TestHost host(world, kRate, kBlock);
    ASSERT_TRUE(host.ok());
    const Stereo input = readSoundFile(sample);
    std::vector<float> left(kBlock), right(kBlock);
    host.midi(0, 0x90, 60, 100);
    for (std::uint32_t cycle = 0; cycle < 60; ++cycle) {
        host.setControl(kPortCapture, cycle % 2 == 0 ? 1.0f : 0.0f);
        host.setInputs(input.left.data() + cycle * kBlock, input.right.data() + cycle * kBlock);
        host.run(kBlock, left.data(), right.data());
    }
    host.setInputs(nullptr, nullptr);
    host.setControl(kPortCapture, 0.0f);
    host.run(kBlock, left.data(), right.data());
    host.waitForWorker();
    host.run(kBlock, left.data(), right.data());
    host.run(kBlock, left.data(), right.data());
    ASSERT_TRUE(host.announced().sample.has_value());
    EXPECT_EQ(host.announced().sample->rfind("capture:", 0), 0u);
    EXPECT_EQ(host.announced().loopEnd, std::int32_t(kBlock)) << "one cycle per take";
    float loudest = 0.0f;
    for (int cycle = 0; cycle < 40; ++cycle) {
        host.run(kBlock, left.data(), right.data());
        loudest = std::max(loudest, *std::max_element(left.begin(), left.end()));
    }
    EXPECT_GT(loudest, 0.0f) << "the held note plays the take";
}

// The MPE port switches the instrument's MPE mode: a member channel's bend then plays
// its note exactly as the note it bends to.
TEST_F(Lv2PluginTest, TheMpePortLetsAMemberChannelBendItsOwnNote)
{
    auto playBent = [&](bool mpe, std::uint8_t key, std::uint16_t wheel) {
        Lv2TestHost host(world, kRate, kBlock);
        EXPECT_TRUE(host.ok());
        host.setControl(kPortMpe, mpe ? 1.0f : 0.0f);
        prepare(host, wholeSample(kPerformance), sample);
        Stereo out;
        std::thread audio([&] {
            out.left.resize(16 * kBlock);
            out.right.resize(16 * kBlock);
            host.midi(0, 0xE1, wheel & 0x7F, wheel >> 7);
            host.midi(0, 0x91, key, 100);
            host.midi(0, 0x92, 64, 100);
            for (std::uint32_t c = 0; c < 16; ++c)
                host.run(kBlock, out.left.data() + c * kBlock, out.right.data() + c * kBlock);
        });
        audio.join();
        return out;
    };
    const Stereo bent = playBent(true, 60, 8192 + 2048);  // +12 semitones over ±48
    ASSERT_GT(peak(bent), 0.01);
    expectIdentical(bent, playBent(false, 72, 8192));
    // Without MPE the same wheel is +6 semitones over ±24.
    expectIdentical(playBent(false, 60, 8192 + 2048), playBent(false, 66, 8192));
}

// The Render Workers port: at 0 the instrument runs no workers; moved while notes play,
// the threads are remade on the worker while the audio goes on, and the sound is what
// quorvel-render plays. A value sent again unchanged never reaches the worker.
TEST_F(Lv2PluginTest, TheRenderWorkersPortRemakesThePoolWhileNotesPlayAndChangesNoSample)
{
    // The test runs' switch would override the port.
    unsetenv("QUORVEL_RENDER_WORKERS");
    const Stereo expected = renderWithQuorvelRender(kPerformance, sample, dir / "render.wav");
    ASSERT_GT(peak(expected), 0.01);

    Lv2TestHost host(world, kRate, kBlock);
    ASSERT_TRUE(host.ok());
    const auto* access =
        static_cast<const InstrumentAccess*>(lilv_instance_get_extension_data(host.instance(), kInstrumentAccessUri));
    ASSERT_NE(access, nullptr);
    const AudioUnit unit = access->unit(lilv_instance_get_handle(host.instance()));
    const auto workers = [&] {
        UInt32 count = 99;
        UInt32 size = sizeof count;
        EXPECT_EQ(AudioUnitGetProperty(unit, kQuorvelProperty_RenderWorkers, kAudioUnitScope_Global, 0, &count, &size),
                  noErr);
        return count;
    };
    const auto spare = [](UInt32 asked) {
        const unsigned cores = std::thread::hardware_concurrency();
        return std::min<UInt32>(asked, cores > 1 ? cores - 1 : 0);
    };
    EXPECT_EQ(host.control(kPortRenderWorkers), float(kDefaultPortWorkers)) << "the description's default";

    const auto running = [&] {
        UInt64 activity[2] = {99, 0};
        UInt32 size = sizeof activity;
        EXPECT_EQ(AudioUnitGetProperty(unit, kQuorvelProperty_WorkerActivity, kAudioUnitScope_Global, 0, activity,
                                       &size),
                  noErr);
        return activity[0];
    };
    EXPECT_EQ(running(), spare(kDefaultPortWorkers)) << "the instrument's own pool until the port is read";

    host.setControl(kPortRenderWorkers, 0.0f);
    prepare(host, kPerformance, sample);
    EXPECT_EQ(workers(), 0u);
    EXPECT_EQ(running(), 0u) << "no thread left";

    // Unchanged, every cycle: nothing for the worker. Changed (a fraction rounds, a
    // value past the maximum is cut): one job.
    host.holdWorker(true);
    std::vector<float> left(kBlock), right(kBlock);
    for (int cycle = 0; cycle < 8; ++cycle)
        host.run(kBlock, left.data(), right.data());
    EXPECT_EQ(host.queuedJobs(), 0u);
    host.setControl(kPortRenderWorkers, 40.0f);
    host.run(kBlock, left.data(), right.data());
    host.setControl(kPortRenderWorkers, 8.2f);
    host.run(kBlock, left.data(), right.data());
    EXPECT_EQ(host.queuedJobs(), 1u);
    host.holdWorker(false);
    host.waitForWorker();
    EXPECT_EQ(workers(), spare(kMaxPortWorkers));
    EXPECT_EQ(running(), spare(kMaxPortWorkers));

    // Off, on, more and off again while the notes play, live and freewheeling.
    for (const bool freeWheeling : {false, true}) {
        SCOPED_TRACE(freeWheeling ? "freewheeling" : "live");
        Lv2TestHost player(world, kRate, kBlock);
        ASSERT_TRUE(player.ok());
        // Live, a cycle plays with the grain envelope the builder thread has made so
        // far, which on a loaded machine may still be the one of the default Grain
        // Size: the first cycle freewheels, so that it waits for the performance's.
        player.setFreeWheeling(true);
        player.setControl(kPortRenderWorkers, 0.0f);
        prepare(player, kPerformance, sample);
        int cycle = 0;
        const Stereo played = play(player, kPerformance, [&](Lv2TestHost& h) {
            if (cycle == 1)
                h.setFreeWheeling(freeWheeling);
            const float counts[] = {0.0f, 3.0f, 3.0f, 1.0f, 4.0f, 0.0f, 2.0f};
            h.setControl(kPortRenderWorkers, counts[cycle++ / 15 % 7]);
        });
        expectIdentical(played, expected);
        player.waitForWorker();
        const auto* a = static_cast<const InstrumentAccess*>(
            lilv_instance_get_extension_data(player.instance(), kInstrumentAccessUri));
        UInt32 count = 99;
        UInt32 size = sizeof count;
        ASSERT_EQ(AudioUnitGetProperty(a->unit(lilv_instance_get_handle(player.instance())),
                                       kQuorvelProperty_RenderWorkers, kAudioUnitScope_Global, 0, &count, &size),
                  noErr);
        EXPECT_EQ(count, spare(UInt32(player.control(kPortRenderWorkers))));
    }
}
