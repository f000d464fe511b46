// The instrument framework's real-time paths (the music-device calls and the render)
// allocate nothing, whatever the notes do: stealing, killing, pedals, wheel, all-off;
// on the thread that made the instance and on one the process has never seen.

#include "InstrumentHarness.h"

#include "AllocationCounter.h"

#include <thread>

namespace sinetest {
namespace {

class InstrumentAllocationTest : public InstrumentHarness {
protected:
    // Rounds of every kind of note handling; answers the allocations they made.
    long playRounds(OSStatus& worst);
};

long InstrumentAllocationTest::playRounds(OSStatus& worst)
{
    const long before = quorvel::test::allocationCount();
    auto keep = [&](OSStatus s) {
        if (s != noErr)
            worst = s;
    };
    for (UInt32 round = 0; round < 4; ++round) {
        const UInt32 channel = round % 2;
        keep(midi(0xE0 | channel, round * 31 & 0x7F, 64 + round));
        keep(midi(0xB0 | channel, 64, 127));
        keep(midi(0xB0 | channel, 66, 127));
        for (UInt32 key = 0; key < 12; ++key)  // more notes than voices: steals and kills
            keep(midi(0x90 | channel, 40 + key, 20 + key * 9));
        keep(render());
        for (UInt32 key = 0; key < 12; key += 2)
            keep(midi(0x80 | channel, 40 + key, 0));
        keep(midi(0xB0 | channel, 66, 0));
        keep(midi(0xB0 | channel, 64, 0));
        keep(render());
        MusicDeviceNoteParams params{2, 61.0f, 80.0f, {}};
        NoteInstanceID id = 0;
        keep(MusicDeviceStartNote(unit_, 0, channel, &id, 0, &params));
        keep(render());
        keep(MusicDeviceStopNote(unit_, channel, id, 0));
        keep(midi(0xB0 | channel, 123, 0));
        for (int slice = 0; slice < 4; ++slice)
            keep(render());
        keep(midi(0xB0 | channel, 120, 0));
        keep(render());
    }
    return quorvel::test::allocationCount() - before;
}

TEST_F(InstrumentAllocationTest, MidiAndRenderAllocateNothing)
{
    setParameter(kFastReleaseFrames, 8.0f);
    setParameter(kReleaseFrames, 16.0f);
    ASSERT_EQ(render(), noErr);  // the host buffers get their size here, outside the count

    OSStatus worst = noErr;
    EXPECT_EQ(playRounds(worst), 0);
    EXPECT_EQ(worst, noErr);
    EXPECT_GT(instrument_->callCount(), 100u) << "the voices were exercised";
}

TEST_F(InstrumentAllocationTest, OnARenderThreadNeverSeenBeforeTheyAllocateNothing)
{
    setParameter(kFastReleaseFrames, 8.0f);
    setParameter(kReleaseFrames, 16.0f);
    ASSERT_EQ(render(), noErr);

    OSStatus worst = noErr;
    long during = -1;
    std::thread renderThread([&] { during = playRounds(worst); });
    renderThread.join();
    EXPECT_EQ(during, 0);
    EXPECT_EQ(worst, noErr);
    EXPECT_GT(instrument_->callCount(), 100u) << "the voices were exercised";
}

}
}
