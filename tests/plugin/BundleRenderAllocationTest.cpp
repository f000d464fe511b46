// The instrument loaded from its bundle, as a host loads it, renders on threads it has
// never seen without a single allocation: no operator new, and no malloc either, which
// is where a loaded bundle's thread-local data would come from on a thread's first use.
#include "plugin/QuorvelParameters.h"
#include "plugin/QuorvelProperties.h"
#include "platform/au/AudioBufferListStorage.h"
#include "platform/au/AudioComponent.h"
#include "platform/au/ComponentRegistry.h"

#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

namespace {

using namespace quorvel;

// Three threads take turns on one instrument, each playing a note of its own and counting
// allocations around it. Each is joined before the next starts, so the buffers and the sample time
// have one user at a time.
TEST(BundleRenderAllocation, FreshRenderThreadsAllocateNothing)
{
    ComponentRegistry::shared().addSearchPath(QUORVEL_BINARY_DIR);
    const AudioComponentDescription d{kQuorvelType, kQuorvelSubType, kQuorvelManufacturer, 0, 0};
    AudioComponent component = AudioComponentFindNext(nullptr, &d);
    ASSERT_NE(component, nullptr) << "Quorvel.component is not in " QUORVEL_BINARY_DIR;
    AudioUnit unit = nullptr;
    ASSERT_EQ(AudioComponentInstanceNew(component, &unit), noErr);
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);

    // 20000 stereo frames of two floats each, which matches the loop bounds of 0 to 20000 set
    // below.
    std::vector<float> sample(2 * 20000);
    for (std::size_t i = 0; i < sample.size(); ++i)
        sample[i] = float(0.5 * std::sin(0.01 * double(i)));
    // The status is not looked at here; the energy check at the end is what shows that the data
    // arrived.
    AudioUnitSetProperty(unit, kQuorvelProperty_AudioData, kAudioUnitScope_Global, 0, sample.data(),
                         UInt32(sample.size() * sizeof(float)));
    const UInt32 bounds[2] = {0, 20000};
    AudioUnitSetProperty(unit, kQuorvelProperty_LoopBounds, kAudioUnitScope_Global, 0, bounds, sizeof bounds);
    // Every random draw there is: scattered grain starts and the spectral spread.
    for (auto [id, value] : {std::pair{kParam_Magic, 0.6f}, {kParam_FXDryWet, 0.5f}, {kParam_FXSpread, 0.7f},
                             {kParam_GrainSize, 0.3f}})
        ASSERT_EQ(AudioUnitSetParameter(unit, id, kAudioUnitScope_Global, 0, value, 0), noErr);

    // Allocated once before any thread starts, so that this memory is not counted against
    // rendering.
    std::vector<float> left(512), right(512);
    AudioBufferListStorage buffers(2);
    // Carries on from thread to thread: the second one starts at 30 * 512 = 15360.
    double sampleTime = 0.0;
    for (int thread = 0; thread < 3; ++thread) {
        // Starts at -1 so that it can equal 0 only if the thread reached its end and stored a real
        // count.
        long counted = -1;
        // The thread only stores its results; they are checked after the join, which keeps the
        // test's own reporting out of the count.
        OSStatus status = noErr;
        double energy = 0.0;
        std::thread render([&] {
            // Read inside the thread, so what it costs to start the thread is left out.
            const long before = test::allocationCount();
            MusicDeviceMIDIEvent(unit, 0x90, UInt32(60 + thread), 100, 0);
            for (int slice = 0; slice < 30; ++slice) {
                AudioTimeStamp stamp{};
                stamp.mSampleTime = sampleTime;
                stamp.mFlags = kAudioTimeStampSampleTimeValid;
                sampleTime += 512.0;
                if (const OSStatus s = AudioUnitRender(unit, nullptr, &stamp, 0, 512,
                                                       buffers.stereo(left.data(), right.data(), 512));
                    s != noErr)
                    status = s;
                for (float v : left)
                    energy += double(v) * v;
            }
            // The note-off comes before the second reading, so both MIDI events must also do
            // without allocating.
            MusicDeviceMIDIEvent(unit, 0x80, UInt32(60 + thread), 0, 0);
            counted = test::allocationCount() - before;
        });
        // After the join, the values the thread wrote can be read here without a race.
        render.join();
        EXPECT_EQ(status, noErr) << "thread " << thread;
        EXPECT_EQ(counted, 0) << "thread " << thread;
        EXPECT_GT(energy, 0.01) << "thread " << thread << ": the note sounded";
    }
    EXPECT_EQ(AudioComponentInstanceDispose(unit), noErr);
}

} // namespace
