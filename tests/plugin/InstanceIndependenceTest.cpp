// Each instance owns its random stream and its grain envelopes: what one instance plays
// does not depend on another instance rendering beside it, nor on the thread it is
// rendered on (rendered offline, so that every set is heard from the next slice), and a
// grain-size sweep set between live slices is built on the control side.
#include "QuorvelHarness.h"

#include <chrono>
#include <thread>

namespace qtest {
namespace {

class Instance {
public:
    explicit Instance(bool offline = true)
    {
        EXPECT_EQ(AudioComponentInstanceNew(quorvelComponent(), &unit), noErr);
        EXPECT_EQ(AudioUnitInitialize(unit), noErr);
        const UInt32 flag = offline ? 1 : 0;
        EXPECT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_OfflineRender, kAudioUnitScope_Global, 0, &flag,
                                       sizeof flag),
                  noErr);
        const std::vector<float> data = stereoSine(30000, 190.0, 260.0);
        AudioUnitSetProperty(unit, kQuorvelProperty_AudioData, kAudioUnitScope_Global, 0, data.data(),
                             UInt32(data.size() * sizeof(float)));
        const UInt32 bounds[2] = {0, 30000};
        AudioUnitSetProperty(unit, kQuorvelProperty_LoopBounds, kAudioUnitScope_Global, 0, bounds, sizeof bounds);
        // Both consumers of the stream: scattered starts and the spectral spread.
        set(kParam_Magic, 0.7f);
        set(kParam_FXDryWet, 0.6f);
        set(kParam_FXSpread, 0.8f);
        set(kParam_GrainSize, 0.25f);
        EXPECT_EQ(MusicDeviceMIDIEvent(unit, 0x90, 60, 100, 0), noErr);
        EXPECT_EQ(MusicDeviceMIDIEvent(unit, 0x90, 67, 90, 0), noErr);
    }
    ~Instance() { AudioComponentInstanceDispose(unit); }

    void set(AudioUnitParameterID id, Float32 v)
    {
        EXPECT_EQ(AudioUnitSetParameter(unit, id, kAudioUnitScope_Global, 0, v, 0), noErr);
    }
    // One 256-frame slice, its left channel appended to `played`.
    void slice()
    {
        AudioTimeStamp stamp{};
        stamp.mSampleTime = time;
        stamp.mFlags = kAudioTimeStampSampleTimeValid;
        time += 256;
        EXPECT_EQ(AudioUnitRender(unit, nullptr, &stamp, 0, 256, &buffers.list()), noErr);
        played.insert(played.end(), buffers.channel(0), buffers.channel(0) + 256);
    }
    Quorvel& instrument() const { return *static_cast<Quorvel*>(static_cast<AUBase*>(GetComponentInstanceStorage(unit))); }

    AudioUnit unit = nullptr;
    Buffers buffers{2, 256};
    double time = 0.0;
    std::vector<float> played;
};

constexpr int kSlices = 120;

TEST(InstanceIndependence, InstancesNeverShareAStreamAndTheThreadDoesNotMatter)
{
    std::vector<float> alone;
    {
        Instance a;
        for (int i = 0; i < kSlices; ++i)
            a.slice();
        alone = a.played;
    }
    double energy = 0.0;
    for (float v : alone)
        energy += double(v) * v;
    ASSERT_GT(energy, 1.0);

    {
        // Two instances rendered turn about on one thread play what one plays alone.
        Instance a, b;
        for (int i = 0; i < kSlices; ++i) {
            a.slice();
            b.slice();
        }
        EXPECT_EQ(a.played, alone);
        EXPECT_EQ(b.played, alone);
    }
    {
        // One instance whose slices go to a new thread each time.
        Instance a;
        for (int i = 0; i < kSlices; ++i)
            std::thread([&] { a.slice(); }).join();
        EXPECT_EQ(a.played, alone);
    }
}

TEST(InstanceIndependence, GrainSizeSweptBetweenSlicesIsBuiltOnTheControlSide)
{
    Instance a(false);
    a.slice();
    const std::uint64_t before = a.instrument().envelopes()->renderBuilds();
    const std::uint64_t built = a.instrument().envelopes()->controlBuilds();
    for (int i = 0; i < 200; ++i) {
        a.set(kParam_GrainSize, 0.05f + 0.9f * float(i) / 200.0f);
        a.set(kParam_EnvelopeType, float(i % 7) / 6.0f);
        a.slice();
    }
    EXPECT_EQ(a.instrument().envelopes()->renderBuilds(), before);
    // The builder catches up with the sweep as it can, skipping what is already past;
    // on a loaded machine its thread may not have run yet when the sweep ends.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (a.instrument().envelopes()->controlBuilds() == built && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_GT(a.instrument().envelopes()->controlBuilds(), built);
    EXPECT_EQ(a.instrument().envelopes()->renderBuilds(), before);
}

} // namespace
} // namespace qtest
