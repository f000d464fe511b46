// The instrument's real-time path allocates nothing: MIDI events and slices, including
// the slices that take newly set sample data, reversed data and loop bounds, notes that
// are stolen, released and ended, and a slice longer than the voices' default arrays;
// on the thread that made the instance and on render threads it has never seen.
#include "QuorvelHarness.h"

#include "AllocationCounter.h"
#include "plugin/QuorvelGrainDisplay.h"

#include <cstdlib>
#include <thread>

namespace qtest {
namespace {

class RenderAllocationTest : public QuorvelFixture {
protected:
    void SetUp() override { open(Layout{44100.0, 2, 8192}); }

    // One slice into buffers made beforehand; only this call is counted.
    OSStatus countedRender(Buffers& buffers, UInt32 frames)
    {
        AudioTimeStamp stamp{};
        stamp.mFlags = kAudioTimeStampSampleTimeValid;
        for (UInt32 c = 0; c < buffers.list().mNumberBuffers; ++c)
            (buffers.list().mBuffers + c)->mDataByteSize = frames * UInt32(sizeof(float));
        const long before = test::allocationCount();
        const OSStatus status = AudioUnitRender(unit, nullptr, &stamp, 0, frames, &buffers.list());
        counted += test::allocationCount() - before;
        for (UInt32 i = 0; i < frames; ++i)
            loudest = std::max(loudest, double(std::fabs(buffers.channel(0)[i])));
        return status;
    }
    void countedMidi(UInt32 status, UInt32 key, UInt32 velocity)
    {
        const long before = test::allocationCount();
        MusicDeviceMIDIEvent(unit, status, key, velocity, 0);
        counted += test::allocationCount() - before;
    }

    // Rounds of sample changes (not counted) and counted slices; the render calls run
    // on `renderOn`, which runs what it is given on a render thread of its choice.
    template <typename RenderOn> void playRounds(RenderOn renderOn);

    long counted = 0;
    double loudest = 0.0;
    bool displayOn = false;
};

template <typename RenderOn> void RenderAllocationTest::playRounds(RenderOn renderOn)
{
    Buffers buffers(2, 8192);
    setParameter(kParam_GrainSize, 0.1f);
    OSStatus worst = noErr;
    for (int round = 0; round < 6; ++round) {
        // Control-thread work between slices, not counted.
        const auto data = stereoSine(3000 + 500 * round, 200.0 + round, 310.0);
        setAudio(data);
        if (round % 2 == 1)
            setProperty(kQuorvelProperty_ReverseAudioData, data.data(), UInt32(data.size() * sizeof(float)));
        setParameter(kParam_ReverseFile, round % 3 == 2 ? 1.0f : 0.0f);
        setBounds(UInt32(round * 100), UInt32(data.size() / 2));
        if (displayOn) {  // as an open editor asks for the grains
            QuorvelGrainDisplay shot;
            UInt32 size = sizeof shot;
            AudioUnitGetProperty(unit, kQuorvelProperty_GrainDisplay, kAudioUnitScope_Global, 0, &shot, &size);
        }

        renderOn([&] {
            for (UInt32 key = 0; key < 9; ++key)  // more notes than may sound: steals
                countedMidi(0x90, 50 + key, 60 + key);
            for (UInt32 frames : {512u, 64u, 8192u, 0u}) {
                const OSStatus s = countedRender(buffers, frames);
                if (s != noErr)
                    worst = s;
            }
            for (UInt32 key = 0; key < 9; ++key)
                countedMidi(0x80, 50 + key, 0);
            for (int slice = 0; slice < 3; ++slice)  // the releases run out and the notes end
                if (const OSStatus s = countedRender(buffers, 512); s != noErr)
                    worst = s;
        });
    }
    EXPECT_EQ(worst, noErr);
    EXPECT_EQ(counted, 0);
    EXPECT_GT(loudest, 0.01) << "the voices sounded";
    for (UInt32 i = 0; i < Quorvel::kNumberOfVoices; ++i)
        EXPECT_EQ(instrument().voice(i).GetState(), UInt32(kNoteState_Free)) << "every note ended";
}

TEST_F(RenderAllocationTest, SlicesAndMidiAllocateNothing)
{
    playRounds([](auto&& slices) { slices(); });
}

TEST_F(RenderAllocationTest, WithTheGrainDisplayAskedForSlicesAllocateNothing)
{
    displayOn = true;
    playRounds([](auto&& slices) { std::thread(slices).join(); });
}

TEST_F(RenderAllocationTest, EachRoundOnARenderThreadNeverSeenBeforeAllocatesNothing)
{
    playRounds([](auto&& slices) { std::thread(slices).join(); });
}

// The pool on and busy: FX Dry/Wet at 1 over dense grains, six-note chords and four
// workers building grains while the render goes on, on render threads made for the
// test, offline (a running job is waited for) and live (never). Only the rendering
// thread's own allocations count: the workers run beside it.
TEST_F(RenderAllocationTest, WithThePoolBusyAFreshRenderThreadAllocatesNothing)
{
    unsetenv("QUORVEL_RENDER_WORKERS");  // the test runs' switch would set the count
    for (const bool live : {false, true}) {
        SCOPED_TRACE(live ? "live" : "offline");
        open(Layout{44100.0, 2, 8192, true, !live});
        const UInt32 workers = 4;
        ASSERT_EQ(setProperty(kQuorvelProperty_RenderWorkers, &workers, sizeof workers), noErr);
        ASSERT_EQ(instrument().buildPool()->workerCount(), workers);
        setAudio(stereoSine(44100, 220.0, 330.0));
        setBounds(0, 44100);
        for (auto [id, value] : {std::pair{kParam_FXDryWet, 1.0f}, {kParam_GrainSize, 1.0f},
                                 {kParam_GrainDensity, 1.0f}, {kParam_GrainSpeed, 1.0f}, {kParam_FXDimension, 0.6f}})
            setParameter(id, value);

        Buffers buffers(2, 8192);
        long inRender = -1;
        OSStatus worst = noErr;
        double energy = 0.0;
        std::thread render([&] {
            const long before = test::threadAllocationCount();
            AudioTimeStamp stamp{};
            stamp.mFlags = kAudioTimeStampSampleTimeValid;
            const UInt32 sizes[] = {128, 64, 512, 333};
            for (UInt32 chord = 0; chord < 3; ++chord) {
                for (UInt32 key : {48u, 52u, 55u, 60u, 64u, 67u})
                    MusicDeviceMIDIEvent(unit, 0x90, key + chord, 100, 0);
                for (UInt32 slice = 0; slice < 120; ++slice) {
                    const UInt32 frames = sizes[slice % 4];
                    for (UInt32 c = 0; c < 2; ++c)
                        (buffers.list().mBuffers + c)->mDataByteSize = frames * UInt32(sizeof(float));
                    if (const OSStatus s = AudioUnitRender(unit, nullptr, &stamp, 0, frames, &buffers.list());
                        s != noErr)
                        worst = s;
                    stamp.mSampleTime += frames;
                    for (UInt32 i = 0; i < frames; ++i)
                        energy += double(buffers.channel(0)[i]) * buffers.channel(0)[i];
                }
                for (UInt32 key : {48u, 52u, 55u, 60u, 64u, 67u})
                    MusicDeviceMIDIEvent(unit, 0x80, key + chord, 0, 0);
            }
            inRender = test::threadAllocationCount() - before;
        });
        render.join();
        EXPECT_EQ(worst, noErr);
        EXPECT_EQ(inRender, 0);
        EXPECT_GT(energy, 0.01) << "the chords sounded";
        std::uint64_t pooled = 0;
        for (UInt32 i = 0; i < Quorvel::kNumberOfVoices; ++i)
            pooled += instrument().voice(i).leftEngine()->pooledGrainsTaken() +
                      instrument().voice(i).rightEngine()->pooledGrainsTaken();
        EXPECT_GT(instrument().buildPool()->jobsBuilt(), 20u) << "the workers were busy";
        if (!live)
            EXPECT_GT(pooled, 20u) << "the render took the grains the workers built";
    }
}

} // namespace
} // namespace qtest
