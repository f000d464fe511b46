// Grains built ahead on the instrument's worker threads come out as the rendering
// thread would have built them: the same notes, control changes and slices give the
// same samples with no workers, with workers that keep up, with workers that race the
// render, with a worker held in the middle of a grain, and with more workers than
// cores. The workers never hold up a slice and outlive nothing they read.
#include "QuorvelHarness.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

namespace qtest {
namespace {

struct Setting {
    AudioUnitParameterID id;
    Float32 value;
    bool operator==(const Setting&) const = default;
};

struct Case {
    const char* name;
    double rate;
    UInt32 slice;
    std::vector<Setting> settings;
};

std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.name; }

const std::vector<Setting> kSpectral = {{kParam_FXDryWet, 0.5f}, {kParam_FrequencyShift, 0.62f}};
const std::vector<Setting> kReversed = {{kParam_Depth, 0.5f}, {kParam_GrainReverse, 1.0f}};
const std::vector<Setting> kBoth = {{kParam_FXDryWet, 0.5f}, {kParam_FXDimension, 0.3f}, {kParam_Depth, 0.5f},
                                    {kParam_GrainReverse, 1.0f}, {kParam_Magic, 0.3f}};
const std::vector<Setting> kSpread = {{kParam_FXDryWet, 0.7f}, {kParam_FXSpread, 0.4f}, {kParam_Depth, 0.2f}};
// Every cost control at its maximum: scatter and spread draw from the stream between
// the grains of one engine and of the next, several grains start in one slice.
const std::vector<Setting> kEverything = {{kParam_GrainDensity, 1.0f}, {kParam_GrainSpeed, 1.0f},
                                          {kParam_FXDryWet, 1.0f},     {kParam_FXSpread, 1.0f},
                                          {kParam_FXDimension, 1.0f},  {kParam_Depth, 1.0f},
                                          {kParam_Magic, 1.0f}};
// Dense enough that a long slice starts more grains per engine than it keeps under way.
const std::vector<Setting> kDenseSpread = {{kParam_GrainDensity, 1.0f}, {kParam_GrainSpeed, 1.0f},
                                           {kParam_FXDryWet, 0.6f},     {kParam_FXSpread, 0.5f},
                                           {kParam_Magic, 0.4f}};
const std::vector<Setting> kReversedScatter = {{kParam_Depth, 0.5f}, {kParam_GrainReverse, 1.0f},
                                               {kParam_Magic, 0.5f}, {kParam_GrainDensity, 1.0f}};

// How the workers are run beside the render.
enum class Workers {
    none,       // a pool of 0: every grain on the rendering thread
    keepingUp,  // after every slice the test waits until the workers are idle
    racing,     // the render goes on, the workers take what they can
    held,       // the first job a worker starts is held until late in the render
};

class RenderWorkersTest : public QuorvelFixture, public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override
    {
        // The environment switch of the test runs would override the counts set here.
        unsetenv("QUORVEL_RENDER_WORKERS");
    }

    // Live, an engine never waits for a worker; offline (the fixture's default), it
    // waits for one that is building the grain due.
    void openWith(double rate, UInt32 workers, bool live = false)
    {
        open(Layout{rate, 2, 4096, false, !live});
        ASSERT_EQ(setProperty(kQuorvelProperty_RenderWorkers, &workers, sizeof workers), noErr);
        ASSERT_EQ(AudioUnitInitialize(unit), noErr);
        ASSERT_NE(instrument().buildPool(), nullptr);
        ASSERT_EQ(instrument().buildPool()->workerCount(), std::min(workers, GrainBuildPool::kMaxWorkers));
        if (drawPlan != nullptr)
            for (UInt32 i = 0; i < Quorvel::kNumberOfVoices; ++i)
                instrument().voice(i).setRandomDrawPlan(drawPlan);
    }
    // Replaces the instance's reckoning of its random stream when set.
    const RandomDrawPlan* drawPlan = nullptr;

    std::uint64_t pooledGrains() const
    {
        std::uint64_t n = 0;
        for (UInt32 i = 0; i < Quorvel::kNumberOfVoices; ++i) {
            const TestNote& v = instrument().voice(i);
            n += v.leftEngine()->pooledGrainsTaken() + v.rightEngine()->pooledGrainsTaken();
        }
        return n;
    }

    static void waitFor(const std::function<bool()>& done)
    {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!done()) {
            ASSERT_LT(std::chrono::steady_clock::now(), limit) << "the workers did not get there in two minutes";
            std::this_thread::yield();
        }
    }

    // Two chords, a Grain Size sweep and loop bounds set while grains are in flight,
    // over about a second; both channels of every slice, appended. Live, without the
    // sweep: a live slice plays the envelope that is ready, whenever its builder
    // thread has made it.
    // `eachSlice`, when given, runs on the control side before every slice.
    std::vector<float> play(const Case& c, Workers mode, UInt32 workers = 4, bool live = false,
                            const std::function<void(UInt32)>& eachSlice = {})
    {
        openWith(c.rate, mode == Workers::none ? 0 : workers, live);
        const auto frames = static_cast<UInt32>(2.0 * c.rate);
        handOver(stereoSine(frames, 220.0, 331.0, c.rate));
        for (const Setting& s : c.settings)
            setParameter(s.id, s.value);
        GrainBuildPool& pool = *instrument().buildPool();
        if (mode == Workers::held)
            pool.holdStartedJobs(true);

        const auto at = [&](double seconds) { return static_cast<UInt32>(seconds * c.rate / c.slice); };
        const UInt32 slices = at(1.0);
        std::vector<float> played;
        for (UInt32 slice = 0; slice < slices; ++slice) {
            if (slice == 0 || slice == at(0.7)) {
                if (slice != 0)
                    for (UInt32 key : {48u, 52u, 55u, 60u, 64u, 67u})
                        noteOff(key);
                for (UInt32 key : {48u, 52u, 55u, 60u, 64u, 67u})
                    noteOn(slice == 0 ? key : key + 2, 100);
            }
            if (!live && slice >= at(0.3) && slice < at(0.45))
                setParameter(kParam_GrainSize, 0.8f - 0.5f * float(slice - at(0.3)) / float(at(0.15)));
            if (slice >= at(0.5) && slice < at(0.65) && slice % 10 == 0)
                setBounds(UInt32(0.05 * c.rate) + slice, frames - slice);
            if (eachSlice)
                eachSlice(slice);
            if (mode == Workers::held && slice == at(0.9)) {
                pooledWhileHeld = pooledGrains();
                pool.holdStartedJobs(false);
            }
            EXPECT_EQ(render(c.slice), noErr);
            played.insert(played.end(), out->channel(0), out->channel(0) + c.slice);
            played.insert(played.end(), out->channel(1), out->channel(1) + c.slice);
            if (mode == Workers::keepingUp)
                waitFor([&] { return pool.idle(); });
            if (mode == Workers::held && slice == 0)
                waitFor([&] { return pool.heldJobs() > 0; });
        }
        return played;
    }
    std::uint64_t pooledWhileHeld = 0;

    static void expectSameBits(const std::vector<float>& expected, const std::vector<float>& actual)
    {
        ASSERT_EQ(expected.size(), actual.size());
        std::size_t differing = 0, first = expected.size();
        for (std::size_t i = 0; i < expected.size(); ++i)
            if (std::bit_cast<std::uint32_t>(expected[i]) != std::bit_cast<std::uint32_t>(actual[i])) {
                ++differing;
                first = std::min(first, i);
            }
        EXPECT_EQ(differing, 0u) << "first at " << first;
        EXPECT_GT(peak(expected), 0.01) << "it sounded";
    }
};

TEST_P(RenderWorkersTest, WorkersThatKeepUpOrRaceTheRenderChangeNoSample)
{
    const Case& c = GetParam();
    const std::vector<float> alone = play(c, Workers::none);
    EXPECT_EQ(pooledGrains(), 0u);

    const std::vector<float> keepingUp = play(c, Workers::keepingUp);
    expectSameBits(alone, keepingUp);
    // Every case hands grains to the workers, those whose spread draws random numbers
    // too (with the stream as it will stand at their start).
    EXPECT_GT(pooledGrains(), 10u);

    expectSameBits(alone, play(c, Workers::racing));
    // Live: a grain a worker has not finished when it is due is built by the render.
    const std::vector<float> aloneLive = play(c, Workers::none, 0, true);
    expectSameBits(aloneLive, play(c, Workers::racing, 4, true));
}

const Case kCases[] = {
    {"spectral_44k_64", 44100.0, 64, kSpectral},
    {"spectral_96k_128", 96000.0, 128, kSpectral},
    {"spectral_48k_333", 48000.0, 333, kSpectral},
    {"reversed_96k_64", 96000.0, 64, kReversed},
    {"reversed_44k_512", 44100.0, 512, kReversed},
    {"both_48k_128", 48000.0, 128, kBoth},
    {"both_22k_1024", 22050.0, 1024, kBoth},
    {"spread_44k_256", 44100.0, 256, kSpread},
    {"everything_44k_1", 44100.0, 1, kEverything},
    {"everything_48k_64", 48000.0, 64, kEverything},
    {"dense_spread_96k_4096", 96000.0, 4096, kDenseSpread},
    {"dense_spread_44k_511", 44100.0, 511, kDenseSpread},
    {"reversed_scatter_44k_4096", 44100.0, 4096, kReversedScatter},
};

INSTANTIATE_TEST_SUITE_P(Settings, RenderWorkersTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST_F(RenderWorkersTest, AHeldWorkerNeverHoldsUpTheRender)
{
    const Case c{"held", 48000.0, 128, kBoth};
    const std::vector<float> alone = play(c, Workers::none, 0, true);
    // One worker, held with the grain it started: every later grain is built by the
    // rendering thread, the held one too, and the render goes on meanwhile.
    const std::vector<float> held = play(c, Workers::held, 1, true);
    expectSameBits(alone, held);
    EXPECT_EQ(pooledWhileHeld, 0u) << "while its one worker was held, the render built every grain itself";
}

TEST_F(RenderWorkersTest, MoreWorkersThanCores)
{
    const Case c{"many", 44100.0, 128, kSpectral};
    const std::vector<float> alone = play(c, Workers::none);
    const UInt32 many = std::max(2u, std::thread::hardware_concurrency() + 1);
    expectSameBits(alone, play(c, Workers::racing, many));
}

TEST_F(RenderWorkersTest, TheCountIsAPropertyAndZeroStopsTheWorkersAtOnce)
{
    openWith(44100.0, 3);
    UInt32 count = 0;
    UInt32 size = sizeof count;
    ASSERT_EQ(AudioUnitGetProperty(unit, kQuorvelProperty_RenderWorkers, kAudioUnitScope_Global, 0, &count, &size),
              noErr);
    EXPECT_EQ(count, 3u);
    EXPECT_TRUE(instrument().buildPool()->enabled());
    const UInt32 none = 0;
    ASSERT_EQ(setProperty(kQuorvelProperty_RenderWorkers, &none, sizeof none), noErr);
    EXPECT_FALSE(instrument().buildPool()->enabled());
    EXPECT_EQ(setProperty(kQuorvelProperty_RenderWorkers, &none, 2), kAudioUnitErr_InvalidPropertyValue);

    handOver(stereoSine(44100));
    setParameter(kParam_FXDryWet, 0.5f);
    noteOn(60);
    renderFor(44100, 256);
    EXPECT_EQ(pooledGrains(), 0u);
    EXPECT_EQ(instrument().buildPool()->jobsBuilt(), 0u);
}

// The count set while notes play: the threads stop and start anew between slices, the
// render building what no worker has, and not a sample changes.
TEST_F(RenderWorkersTest, TheCountChangedWhileNotesPlayRemakesTheThreadsAndChangesNoSample)
{
    const Case c{"recount", 48000.0, 128, kBoth};
    for (const bool live : {false, true}) {
        SCOPED_TRACE(live ? "live" : "offline");
        const std::vector<float> alone = play(c, Workers::none, 0, live);
        const UInt32 counts[] = {3, 0, 1, 5, 0, 2};
        std::uint64_t pooledBefore = 0;
        bool grew = false;
        const std::vector<float> recounted = play(c, Workers::racing, 0, live, [&](UInt32 slice) {
            if (slice % 50 != 25)
                return;
            const UInt32 count = counts[slice / 50 % 6];
            // The grains the workers built before each count went to 0 or back on.
            if (count == 0 && pooledGrains() > pooledBefore)
                grew = true;
            pooledBefore = pooledGrains();
            ASSERT_EQ(setProperty(kQuorvelProperty_RenderWorkers, &count, sizeof count), noErr);
            EXPECT_EQ(instrument().buildPool()->workerCount(), count);
            EXPECT_EQ(instrument().buildPool()->enabled(), count > 0);
        });
        expectSameBits(alone, recounted);
        EXPECT_TRUE(grew) << "workers started while the notes played built grains";
    }
}

// Initialisation, uninitialisation, new sample data, a new worker count and the end of
// the instance, each from the control thread while another thread renders and a worker
// is in the middle of a grain (held at its start until just before the call). Run
// under ThreadSanitizer too.
TEST_F(RenderWorkersTest, LifecycleAndNewDataAgainstRunningWorkers)
{
    openWith(22050.0, 4);
    handOver(stereoSine(22050, 300.0, 410.0, 22050.0));
    for (const Setting& s : kBoth)
        setParameter(s.id, s.value);
    setParameter(kParam_GrainSize, 0.4f);

    std::atomic<bool> stop{false};
    std::atomic<long> rendered{0}, notFinite{0};
    std::thread renderer([&] {
        Buffers buffers(2, 64);
        AudioTimeStamp stamp{};
        stamp.mFlags = kAudioTimeStampSampleTimeValid;
        for (UInt32 slice = 0; !stop.load(std::memory_order_relaxed); ++slice) {
            if (slice % 16 == 0)
                MusicDeviceMIDIEvent(unit, 0x90, 48 + slice / 16 % 12, 100, 0);
            if (slice % 16 == 8)
                MusicDeviceMIDIEvent(unit, 0x80, 48 + (slice / 16 + 9) % 12, 0, 0);
            const OSStatus s = AudioUnitRender(unit, nullptr, &stamp, 0, 64, &buffers.list());
            stamp.mSampleTime += 64;
            for (UInt32 ch = 0; ch < 2; ++ch)
                for (UInt32 i = 0; i < 64; ++i)
                    if (!std::isfinite(buffers.channel(ch)[i]))
                        notFinite.fetch_add(1);
            if (s == noErr)
                rendered.fetch_add(1);
        }
    });

    std::uint64_t heldCalls = 0;
    const auto whileAWorkerBuilds = [&](const std::function<void()>& call) {
        const long before = rendered.load();
        waitFor([&] { return rendered.load() > before + 40; });
        GrainBuildPool& pool = *instrument().buildPool();
        if (pool.workerCount() > 0) {
            pool.holdStartedJobs(true);
            waitFor([&] { return pool.heldJobs() > 0; });
            pool.holdStartedJobs(false);
            ++heldCalls;
        }
        call();
    };
    for (int cycle = 0; cycle < 9; ++cycle) {
        whileAWorkerBuilds([&] {
            if (cycle % 3 == 0) {
                // New arrays while a worker reads the old ones.
                handOver(stereoSine(22050 - 1000 * cycle, 200.0 + cycle, 310.0, 22050.0));
            } else if (cycle % 3 == 1) {
                EXPECT_EQ(AudioUnitUninitialize(unit), noErr);
                EXPECT_EQ(AudioUnitInitialize(unit), noErr);
            } else {
                const UInt32 count = 1 + UInt32(cycle) % 4;
                EXPECT_EQ(setProperty(kQuorvelProperty_RenderWorkers, &count, sizeof count), noErr);
            }
        });
    }
    EXPECT_EQ(heldCalls, 9u) << "every call came while a worker was building";
    // The instance goes with a worker in the middle of a grain.
    whileAWorkerBuilds([&] {
        stop.store(true);
        renderer.join();
        close();
    });
    EXPECT_EQ(notFinite.load(), 0);
}

// Grains whose spread draws random numbers, built ahead from a copy of the instance's
// stream moved on to where it will be at their start: against the same render with no
// grain of theirs built ahead (a reckoning too far ahead to be tried), the engines'
// own build-ahead and the workers, keeping up, racing and live, change no sample.
class NothingAheadPlan final : public RandomDrawPlan {
public:
    std::uint64_t wordsBeforeGrainStart(const QuorvelCore&, std::int64_t) const override { return kMaxWordsAhead + 1; }
};

class SpreadStreamTest : public RenderWorkersTest {
protected:
    std::uint64_t takenAhead() const
    {
        std::uint64_t n = 0;
        for (UInt32 i = 0; i < Quorvel::kNumberOfVoices; ++i) {
            const TestNote& v = instrument().voice(i);
            n += v.leftEngine()->preparedGrainsTaken() + v.rightEngine()->preparedGrainsTaken();
        }
        return n;
    }
};

TEST_P(SpreadStreamTest, GrainsBuiltAheadOnTheHandedStreamChangeNoSample)
{
    const Case& c = GetParam();
    const NothingAheadPlan nothingAhead;
    drawPlan = &nothingAhead;
    const std::vector<float> atStart = play(c, Workers::none);
    EXPECT_EQ(takenAhead(), 0u);
    const std::vector<float> atStartLive = play(c, Workers::none, 0, true);
    drawPlan = nullptr;

    // Offline without workers a spread grain is built as it starts; live, ahead.
    expectSameBits(atStart, play(c, Workers::none));
    const std::vector<float> ownAheadLive = play(c, Workers::none, 0, true);
    expectSameBits(atStartLive, ownAheadLive);
    EXPECT_GT(takenAhead(), 20u) << "the engines built their spread grains ahead";
    expectSameBits(atStart, play(c, Workers::keepingUp));
    EXPECT_GT(pooledGrains(), 20u) << "the workers built spread grains";
    expectSameBits(atStart, play(c, Workers::racing));
    expectSameBits(atStartLive, play(c, Workers::racing, 4, true));
}

const std::vector<Setting> kSpreadScatter = {{kParam_FXDryWet, 0.5f}, {kParam_FXSpread, 0.5f}, {kParam_Magic, 0.4f}};
const std::vector<Setting> kFullSpreadReversed = {{kParam_FXDryWet, 0.9f}, {kParam_FXSpread, 1.0f}, {kParam_Magic, 0.2f},
                                                  {kParam_Depth, 0.5f}, {kParam_GrainReverse, 1.0f}};
// Grain Size stays: live, a new one is heard whenever its envelope is ready.
const std::vector<Setting> kSpreadDense = {{kParam_FXDryWet, 0.5f}, {kParam_FXSpread, 0.3f}, {kParam_GrainDensity, 1.0f},
                                           {kParam_GrainSpeed, 0.8f}};

const Case kSpreadCases[] = {
    {"spreadScatter_96k_64", 96000.0, 64, kSpreadScatter},
    {"spreadScatter_48k_512", 48000.0, 512, kSpreadScatter},
    {"spreadScatter_44k_128", 44100.0, 128, kSpreadScatter},
    {"fullSpreadReversed_48k_64", 48000.0, 64, kFullSpreadReversed},
    {"spreadDense_44k_333", 44100.0, 333, kSpreadDense},
};

INSTANTIATE_TEST_SUITE_P(Settings, SpreadStreamTest, ::testing::ValuesIn(kSpreadCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
} // namespace qtest
