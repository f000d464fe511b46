// Parameter sets against renders. A set never waits for an envelope build and never
// makes a slice build one: live, the slices play the last envelope ready until the new
// one is; with the offline-render property set, a slice waits for the one it needs, so
// every change is heard from the next slice whatever the builder's pace.
#include "QuorvelHarness.h"

#include "plugin/ControlMapping.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

namespace qtest {
namespace {

using namespace std::chrono_literals;

// Holds the instrument's envelope builder inside its builds until opened.
class BuildGate {
public:
    // setBuildHook is given this function together with the gate's address, which comes back here
    // as self. The gate therefore has to outlive every build that can still call it.
    static void hold(void* self) { static_cast<BuildGate*>(self)->enter(); }
    // Counts the build first, then blocks its thread until the gate is open. The wait gives up the
    // mutex, so waitForBuilds, open and close can still run while a build sits here. With the gate
    // already open, the build is counted and passes straight through.
    void enter()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        ++entered_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
    }
    // True once n builds have entered since the gate was made, false after a minute without that.
    // The count is never reset and includes builds that have already left, so n is a running total
    // and not the number held now.
    bool waitForBuilds(int n)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, 60s, [&] { return entered_ >= n; });
    }
    // The gate stays open until close. A held build leaves only if it finds open_ true when it
    // wakes, so a close directly after an open could keep it inside; a caller that needs the build
    // done waits for its effect before closing.
    void open()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // Builds that start from now on are held again.
    void close()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = false;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int entered_ = 0;
    bool open_ = false;
};

// Until every request so far is built (or a minute has passed).
bool settle(Quorvel& q)
{
    // The deadline is looked at only while the two counts differ, so an idle builder gives true at
    // once. With a build held at a closed gate the counts cannot meet and the full minute is
    // spent.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (q.envelopeBuilder().built() != q.envelopeBuilder().requested())
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        else
            std::this_thread::yield();
    return true;
}

// A live instrument with two notes sounding on a finished envelope of grain size 0.3, so each test
// starts from a known pair and can tell a kept envelope from a new one.
class LiveSetTest : public QuorvelFixture {
protected:
    void SetUp() override
    {
        Layout live;
        live.offline = false;
        open(live);
        handOver(stereoSine(44100));
        setParameter(kParam_GrainSize, 0.3f);
        noteOn(60);
        noteOn(67);
        // Settling before the first render lets that slice start on the 0.3 envelope; without it,
        // the slice could still play an earlier one and the tests would start from an unknown
        // pair.
        ASSERT_TRUE(settle(instrument()));
        ASSERT_EQ(render(256), noErr);
        ASSERT_NE(voiceOf(60.0f), nullptr) << "the note sounds";
    }
    void TearDown() override
    {
        // Removing the hook lets later builds pass, but one already inside the gate stays blocked
        // until open. Both come before the base teardown, so it never meets a builder stuck in the
        // gate, even when a test ended early on a failed assertion.
        if (unit != nullptr)
            instrument().envelopeBuilder().setBuildHook(nullptr, nullptr);
        gate.open();
        QuorvelFixture::TearDown();
    }
    std::uint64_t renderBuilds() { return instrument().envelopes()->renderBuilds(); }

    BuildGate gate;
};

TEST_F(LiveSetTest, ASliceKeepsItsEnvelopeUntilTheNewOneIsReadyAndNeverBuildsOne)
{
    // The pair the last slice played, kept as the reference for all the held slices below.
    const EnvelopeBuilder::Pair before = instrument().sliceEnvelope();
    ASSERT_EQ(before.grainSize, 0.3f);
    const std::uint64_t builtInRenders = renderBuilds();
    // The hook goes in before the sets, so no build they request can slip past the gate.
    instrument().envelopeBuilder().setBuildHook(&BuildGate::hold, &gate);
    setParameter(kParam_GrainSize, 0.7f);
    setParameter(kParam_EnvelopeType, 0.9f);
    // Without this wait the loop could run before the builder had taken up any request, and would
    // show nothing about a build in flight.
    ASSERT_TRUE(gate.waitForBuilds(1));

    // The length and type the engines should still report, worked out from the old pair. One
    // engine is checked for its length and the other for its type, so both have to hold on to it.
    const GrainEnvelopeKey old = grainEnvelopeFor(before.grainSize, before.envelopeType, 44100.0);
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(render(256), noErr);
        EXPECT_EQ(parameter(kParam_GrainSize), 0.7f) << "the value itself is there at once";
        EXPECT_EQ(instrument().sliceEnvelope(), before) << "slice " << i;
        const TestNote* v = voiceOf(60.0f);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->leftEngine()->grainLength(), old.length) << "slice " << i;
        EXPECT_EQ(v->rightEngine()->eType(), old.type) << "slice " << i;
    }

    instrument().envelopeBuilder().setBuildHook(nullptr, nullptr);
    gate.open();
    // Two sets were made, so a build for 0.7 with the old type may come first. Settling waits for
    // the last request as well, and the render after it is the slice that takes up the finished
    // pair.
    ASSERT_TRUE(settle(instrument()));
    ASSERT_EQ(render(256), noErr);
    EXPECT_EQ(instrument().sliceEnvelope(), (EnvelopeBuilder::Pair{0.7f, 0.9f}));
    const GrainEnvelopeKey now = grainEnvelopeFor(0.7f, 0.9f, 44100.0);
    const TestNote* v = voiceOf(60.0f);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->leftEngine()->grainLength(), now.length);
    EXPECT_EQ(v->rightEngine()->eType(), now.type);
    EXPECT_EQ(renderBuilds(), builtInRenders);
}

TEST_F(LiveSetTest, SetsRendersAndReadOutsGoOnWhileABuildIsHeldInFlight)
{
    instrument().envelopeBuilder().setBuildHook(&BuildGate::hold, &gate);
    setParameter(kParam_EnvelopeType, 0.2f);
    ASSERT_TRUE(gate.waitForBuilds(1));

    // Another thread, as a host's audio thread: were any of these calls to wait for
    // the build, it would still be waiting when the deadline passes.
    auto calls = std::async(std::launch::async, [this] {
        // The buffers belong to this thread, and the statuses of the calls are not looked at: what
        // counts is that all 500 rounds finish with the gate closed.
        Buffers buffers(2, 128);
        AudioTimeStamp stamp{};
        stamp.mFlags = kAudioTimeStampSampleTimeValid;
        for (int i = 0; i < 500; ++i) {
            // The two sweeps repeat after 50 and 7 rounds, so neighbouring rounds always differ in
            // both values and new envelopes keep being asked for while the first is held.
            AudioUnitSetParameter(unit, kParam_GrainSize, kAudioUnitScope_Global, 0, float(i % 50) / 50.0f, 0);
            AudioUnitSetParameter(unit, kParam_EnvelopeType, kAudioUnitScope_Global, 0, float(i % 7) / 7.0f, 0);
            AudioUnitSetParameter(unit, kParam_Volume, kAudioUnitScope_Global, 0, 0.3f, 0);
            UInt64 builds[2] = {0, 0};
            UInt32 size = sizeof builds;
            AudioUnitGetProperty(unit, kQuorvelProperty_EnvelopeBuilds, kAudioUnitScope_Global, 0, builds, &size);
            // Every tenth round renders, 50 slices in all. Their stamps lie 1280 frames apart,
            // though each slice is 128 frames long.
            if (i % 10 == 0) {
                stamp.mSampleTime = sampleTime_ + 128.0 * i;
                AudioUnitRender(unit, nullptr, &stamp, 0, 128, &buffers.list());
            }
        }
    });
    ASSERT_EQ(calls.wait_for(60s), std::future_status::ready) << "a call waited for the build in flight";
    // The last round is i = 499, and 499 % 50 = 49 gives 0.98. The expression is the one used in
    // the set, so the floats can be compared exactly.
    EXPECT_EQ(parameter(kParam_GrainSize), float(499 % 50) / 50.0f);
}

// A host thread sweeping the parameters while another renders: the thread sanitizer
// watches the hand-over, and no slice builds an envelope.
TEST_F(LiveSetTest, SetsFromAnotherThreadBesideRendersAreHeardAndNeverBuiltInARender)
{
    const std::uint64_t builtInRenders = renderBuilds();
    std::atomic<bool> done{false};
    std::thread host([&] {
        // At least 400 rounds run even if the renders finish early, and the break after round
        // 100000 ends the thread should done be long in coming.
        for (int i = 0; !done.load() || i < 400; ++i) {
            const float v = float(i % 101) / 100.0f;
            AudioUnitSetParameter(unit, kParam_GrainSize, kAudioUnitScope_Global, 0, v, 0);
            AudioUnitSetParameter(unit, kParam_EnvelopeType, kAudioUnitScope_Global, 0, 1.0f - v, 0);
            AudioUnitSetParameter(unit, kParam_GrainDensity, kAudioUnitScope_Global, 0, v, 0);
            AudioUnitSetParameter(unit, kParam_Magic, kAudioUnitScope_Global, 0, v * 0.5f, 0);
            if (i >= 100000)
                break;
        }
    });
    std::vector<std::vector<float>> played = renderFor(300 * 128, 128);
    // Must come before the join, since the host thread otherwise runs on to its upper bound.
    done = true;
    host.join();
    EXPECT_TRUE(allFinite(played[0]) && allFinite(played[1]));
    EXPECT_GT(peak(played[0]), 0.001);
    EXPECT_EQ(renderBuilds(), builtInRenders);

    setParameter(kParam_GrainSize, 0.45f);
    setParameter(kParam_EnvelopeType, 0.55f);
    ASSERT_TRUE(settle(instrument()));
    ASSERT_EQ(render(128), noErr);
    EXPECT_EQ(instrument().sliceEnvelope(), (EnvelopeBuilder::Pair{0.45f, 0.55f}));
}

// One instance, played offline: notes, then a change of grain size and envelope type
// every few slices, the channels of every slice appended.
class OfflinePlayer {
public:
    // The gate is borrowed and may be null, which leaves the builder to its own pace. Its hook is
    // installed after the setup and before the notes, so builds that start earlier are not held.
    explicit OfflinePlayer(BuildGate* gate = nullptr) : gate_(gate)
    {
        EXPECT_EQ(AudioComponentInstanceNew(quorvelComponent(), &unit), noErr);
        const UInt32 offline = 1;
        EXPECT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_OfflineRender, kAudioUnitScope_Global, 0, &offline,
                                       sizeof offline),
                  noErr);
        EXPECT_EQ(AudioUnitInitialize(unit), noErr);
        const std::vector<float> data = stereoSine(30000, 190.0, 260.0);
        AudioUnitSetProperty(unit, kQuorvelProperty_AudioData, kAudioUnitScope_Global, 0, data.data(),
                             UInt32(data.size() * sizeof(float)));
        const UInt32 bounds[2] = {0, 30000};
        AudioUnitSetProperty(unit, kQuorvelProperty_LoopBounds, kAudioUnitScope_Global, 0, bounds, sizeof bounds);
        if (gate_ != nullptr)
            instrument().envelopeBuilder().setBuildHook(&BuildGate::hold, gate_);
        EXPECT_EQ(MusicDeviceMIDIEvent(unit, 0x90, 60, 100, 0), noErr);
        EXPECT_EQ(MusicDeviceMIDIEvent(unit, 0x90, 64, 90, 0), noErr);
    }
    ~OfflinePlayer()
    {
        instrument().envelopeBuilder().setBuildHook(nullptr, nullptr);
        AudioComponentInstanceDispose(unit);
    }
    // The storage is read as an AUBase pointer first and then cast down, so the compiler can
    // adjust the address if the base does not lie at the start of Quorvel.
    Quorvel& instrument() const { return *static_cast<Quorvel*>(static_cast<AUBase*>(GetComponentInstanceStorage(unit))); }

    void set(float size, float type)
    {
        EXPECT_EQ(AudioUnitSetParameter(unit, kParam_GrainSize, kAudioUnitScope_Global, 0, size, 0), noErr);
        EXPECT_EQ(AudioUnitSetParameter(unit, kParam_EnvelopeType, kAudioUnitScope_Global, 0, type, 0), noErr);
    }
    // One slice on a thread of its own, so that it may wait for the builder; with a
    // gate, the builder is held until the slice has started.
    void slice()
    {
        std::thread render([&] {
            AudioTimeStamp stamp{};
            stamp.mSampleTime = time_;
            stamp.mFlags = kAudioTimeStampSampleTimeValid;
            EXPECT_EQ(AudioUnitRender(unit, nullptr, &stamp, 0, 256, &buffers_.list()), noErr);
        });
        // Has to come before the join: the slice waits for the builder and the builder for the
        // gate, so joining first would never return. Closing after the join holds the builds of
        // the next set again.
        if (gate_ != nullptr)
            gate_->open();
        render.join();
        if (gate_ != nullptr)
            gate_->close();
        // Changed only after the join, so the render thread never reads the time while it moves.
        // The step matches the 256 frames rendered.
        time_ += 256;
        played.insert(played.end(), buffers_.channel(0), buffers_.channel(0) + 256);
    }

    AudioUnit unit = nullptr;
    std::vector<float> played;

private:
    BuildGate* gate_;
    Buffers buffers_{2, 256};
    double time_ = 0.0;
};

TEST(OfflineSetTest, EveryChangeIsHeardFromTheNextSliceBitForBitWhateverTheBuildersPace)
{
    struct Change {
        int slice;
        float size, type;
    };
    // Slices 9 and 10 change back to back, so an envelope that came one slice late would show
    // there; the other changes leave several slices between them.
    const Change changes[] = {{3, 0.2f, 0.5f}, {9, 0.65f, 0.1f}, {10, 0.1f, 1.0f}, {17, 0.9f, 0.3f}, {25, 0.4f, 0.7f}};
    auto play = [&](OfflinePlayer& p, bool checkEngines) {
        for (int s = 0; s < 32; ++s) {
            for (const Change& c : changes)
                if (c.slice == s)
                    p.set(c.size, c.type);
            p.slice();
            if (!checkEngines)
                continue;
            // The slice after a set plays it.
            for (const Change& c : changes)
                if (c.slice == s) {
                    const GrainEnvelopeKey key = grainEnvelopeFor(c.size, c.type, 44100.0);
                    for (UInt32 i = 0; i < Quorvel::kNumberOfVoices; ++i) {
                        const TestNote& v = p.instrument().voice(i);
                        if (!v.IsSounding())
                            continue;
                        // The set came just before this same slice was rendered, so the engines
                        // must already report the new key, with no slice of delay.
                        EXPECT_EQ(v.leftEngine()->grainLength(), key.length) << "slice " << s;
                        EXPECT_EQ(v.rightEngine()->eType(), key.type) << "slice " << s;
                    }
                }
        }
    };
    OfflinePlayer free;
    play(free, true);
    // Keeps the comparison below from passing on two silent recordings.
    ASSERT_GT(peak(free.played), 0.01);

    // The same with every build held until the slice that needs it has started.
    BuildGate gate;
    // Declared after the gate, so it is destroyed before it and the hook never points to a dead
    // gate.
    OfflinePlayer held(&gate);
    play(held, false);
    EXPECT_TRUE(held.played == free.played) << "the slices waited for their envelopes";
    // Both instances are new, so the count can be compared with zero: the slices waited for the
    // builder and built nothing themselves.
    EXPECT_EQ(held.instrument().envelopes()->renderBuilds(), 0u);
    EXPECT_EQ(free.instrument().envelopes()->renderBuilds(), 0u);
}

TEST_F(QuorvelFixture, OfflineRenderIsAGlobalReadWriteUInt32)
{
    UInt32 size = 0;
    Boolean writable = false;
    ASSERT_EQ(AudioUnitGetPropertyInfo(unit, kAudioUnitProperty_OfflineRender, kAudioUnitScope_Global, 0, &size,
                                       &writable),
              noErr);
    EXPECT_EQ(size, sizeof(UInt32));
    EXPECT_TRUE(writable);
    auto get = [&] {
        // Neither 0 nor 1, so a call that reports success without writing the value would be
        // noticed.
        UInt32 value = 99;
        UInt32 bytes = sizeof value;
        EXPECT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_OfflineRender, kAudioUnitScope_Global, 0, &value, &bytes),
                  noErr);
        return value;
    };
    EXPECT_EQ(get(), 1u) << "the fixture renders offline";
    struct Case {
        UInt32 value;
        UInt32 expected;
    };
    // Any nonzero value reads back as 1, as 7 shows. The 0 before the last case makes sure its 1
    // comes from that set and is not left over from the 7.
    for (const Case c : {Case{0, 0}, Case{7, 1}, Case{0, 0}, Case{1, 1}}) {
        EXPECT_EQ(setProperty(kAudioUnitProperty_OfflineRender, &c.value, sizeof c.value), noErr);
        EXPECT_EQ(get(), c.expected) << "set " << c.value;
    }
    // The value would be valid, but eight bytes are not the size of a UInt32, so the size alone
    // gets it refused.
    const UInt64 wide = 0;
    EXPECT_EQ(setProperty(kAudioUnitProperty_OfflineRender, &wide, sizeof wide), kAudioUnitErr_InvalidPropertyValue);
    const UInt32 on = 1;
    EXPECT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_OfflineRender, kAudioUnitScope_Output, 0, &on, sizeof on),
              kAudioUnitErr_InvalidScope);
    EXPECT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_OfflineRender, kAudioUnitScope_Global, 1, &on, sizeof on),
              kAudioUnitErr_InvalidElement);
}

} // namespace
} // namespace qtest
