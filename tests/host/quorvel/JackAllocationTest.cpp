// The standalone's process callback allocates nothing, from the very first cycle on
// each process thread JACK starts for it (one per activation): notes from the
// computer keyboard's queue, a sample with scattered grains and the spectral effect,
// Capture recording the inputs and ending its take.
// Only the process thread's own allocations count; JACK's other threads and the
// test's own client go on around it.

#include "AllocationCounter.h"
#include "JackProbe.h"
#include "JackTestServer.h"

#include "ScratchFolder.h"
#include "host/common/QuorvelInstance.h"
#include "host/quorvel/JackEngine.h"
#include "platform/cf/RunLoop.h"
#include "plugin/QuorvelParameters.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace quorvel::test {
namespace {

std::atomic<long> gCycles{0};
std::atomic<long> gInCycles{0};
long gBefore = 0;  // process thread only

void beforeCycle() { gBefore = threadAllocationCount(); }
void afterCycle()
{
    gInCycles.fetch_add(threadAllocationCount() - gBefore, std::memory_order_relaxed);
    gCycles.fetch_add(1, std::memory_order_release);
}

TEST(JackAllocationTest, EveryCycleOnEveryNewProcessThreadAllocatesNothing)
{
    ScratchFolder dir;
    JackTestServer server(dir.path().string());
    ASSERT_TRUE(server.ready()) << server.log();
    ::setenv("JACK_DEFAULT_SERVER", server.name().c_str(), 1);

    QuorvelInstance instrument;
    ASSERT_TRUE(instrument.open()) << instrument.error();
    JackEngine engine(instrument, RunLoop::current());
    ASSERT_EQ(engine.open(JackTestServer::uniqueClientName("quorvel-allocation")), JackEngine::OpenResult::ok)
        << engine.error();
    std::vector<float> sample(2 * 24000);
    for (std::size_t i = 0; i < sample.size(); ++i)
        sample[i] = float(0.5 * std::sin(0.02 * double(i)));
    ASSERT_TRUE(instrument.handOverSample(sample, "", LoopRange{0, 24000})) << instrument.error();
    for (auto [id, value] : {std::pair{kParam_Magic, 0.5f}, {kParam_FXDryWet, 0.5f}, {kParam_FXSpread, 0.6f}})
        ASSERT_TRUE(instrument.setParameter(id, value));

    jack_client_t* listener = server.openClient("quorvel-allocation-listener");
    ASSERT_NE(listener, nullptr);
    OutputCapture capture(listener, 4.0, JackTestServer::kRate);  // closes the client

    engine.setCycleHooks(beforeCycle, afterCycle);
    for (int activation = 0; activation < 2; ++activation) {
        SCOPED_TRACE("activation " + std::to_string(activation));
        const long cyclesBefore = gCycles.load();
        // Capture records through the first activation and its take ends in the second.
        engine.setCapturing(activation == 0);
        ASSERT_TRUE(engine.activate()) << engine.error();
        ASSERT_EQ(jack_connect(listener, engine.portName(JackEngine::kLeftPort).c_str(), capture.leftPort().c_str()), 0);
        ASSERT_EQ(jack_connect(listener, engine.portName(JackEngine::kRightPort).c_str(), capture.rightPort().c_str()),
                  0);
        const std::size_t firstCycle = capture.cycles().size();
        capture.start();
        for (std::uint8_t key = 60; key < 64; ++key)
            ASSERT_TRUE(engine.queueMidi(MidiMessage{0x90, key, 100}));
        ASSERT_TRUE(waitFor([&] { return gCycles.load(std::memory_order_acquire) > cyclesBefore + 80; }));
        for (std::uint8_t key = 60; key < 64; ++key)
            ASSERT_TRUE(engine.queueMidi(MidiMessage{0x80, key, 0}));
        ASSERT_TRUE(waitFor([&] { return gCycles.load(std::memory_order_acquire) > cyclesBefore + 100; }));
        capture.stop();
        engine.deactivate();
        EXPECT_EQ(gInCycles.load(), 0);

        double peak = 0.0;
        const auto cycles = capture.cycles();
        for (std::size_t c = firstCycle; c < cycles.size(); ++c)
            for (std::size_t i = 0; i < cycles[c].frames; ++i)
                peak = std::max(peak, double(std::fabs(capture.left()[cycles[c].offset + i])));
        EXPECT_GT(peak, 0.01) << "the notes sounded";
    }
}

} // namespace
} // namespace quorvel::test
