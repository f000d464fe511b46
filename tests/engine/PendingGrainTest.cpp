// Grains are worked off as the output reaches them, and grains that must be built
// whole are built ahead of their start, so how a render is cut into blocks decides
// when each frame of a grain is read, added and run through the phase recursion, and
// when a grain is built. None of it may show: the same controls at the same moments
// give the same samples and the same phase whatever the blocks, also when what a
// grain under way or built ahead reads changes or goes away under it.
#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <vector>

namespace quorvel {
namespace {

constexpr std::uint32_t kFrames = 60000;
constexpr std::uint32_t kSegment = 4096;

struct Played {
    std::vector<float> out;
    float phase;
    std::uint64_t builtAhead;
};

// Each segment first applies one change while grains are under way, then renders
// kSegment frames in blocks of the given lengths, used in turn.
Played play(const std::vector<std::uint32_t>& blocks)
{
    QuorvelCore engine(44100.0f);
    auto data = std::make_unique<std::vector<float>>(test::testSignal(kFrames));
    engine.setAudioData(data->data(), kFrames);
    engine.setPitch(261.62556f * 1.37f);
    engine.setModPitch(65.40639f);
    engine.setModDepth(0.0f);
    engine.setGrainSize(0.82f);
    engine.setDensity(0.7f);
    engine.setSpeed(0.6f);
    engine.setEType(0.55f);
    engine.setLoopActive(true);
    engine.setLoopStartIndex(1000);
    engine.setLoopStopIndex(59000);

    const std::vector<std::function<void()>> changes = {
        [] {},
        [&] { engine.setGrainSize(0.6f); },                 // a new envelope
        [&] { engine.setEType(0.2f); },                     // and another
        [&] { engine.setLoopStartIndex(20000); engine.setLoopStopIndex(23000); },  // a short region's own fade
        [&] { engine.setLoopStopIndex(21500); },            // a shorter one
        [&] { engine.setLoopStartIndex(1000); engine.setLoopStopIndex(59000); },   // back to the edge fades
        [&] {                                               // new data; the old goes at once
            auto copy = std::make_unique<std::vector<float>>(*data);
            for (float& s : *copy)
                s *= -0.5f;
            engine.setAudioData(copy->data(), kFrames);
            engine.setLoopStartIndex(1000);
            engine.setLoopStopIndex(59000);
            data = std::move(copy);
        },
        [&] { engine.setModDepth(0.5f); },                  // modulated by every frame's phase
        [&] { engine.setModDepth(0.0f); engine.setGrainReverse(true); },   // reversed, the phase running
        [&] { engine.setModDepth(0.8f); },                  // reversed and modulated frame by frame
        [&] { engine.setModPitch(0.0f); },                  // reversed, one sine per grain
        [&] { engine.setGrainReverse(false); },             // one sine per grain
        [&] { engine.setModPitch(65.40639f); engine.setModDepth(0.0f); engine.setDryWet(0.4f); engine.setShift(300.0f); },
        [&] { engine.setModDepth(0.7f); engine.setClip(0.3f); },   // built ahead, modulated
        [&] { engine.setSpread(0.5f); },                    // built ahead from a copy of the stream
        [&] { engine.setSpread(0.0f); engine.setShift(-200.0f); },
        [&] { engine.setDryWet(0.0f); engine.setDensity(1.0f); },   // more grains than are kept under way
        [&] { engine.setModDepth(0.6f); },                  // and modulated
        [&] { engine.setLoopStopIndex(500); },              // an empty region: silence clears the ring
        [&] { engine.setLoopStopIndex(59000); engine.setModPitch(0.0f); engine.setDensity(0.7f); },
        [&] { engine.setModPitch(440.0f); engine.setModSmooth(0.7f); engine.setModDepth(0.3f); },
    };

    Played played;
    played.out.resize(changes.size() * kSegment);
    std::size_t next = 0;
    std::uint32_t done = 0;
    for (const auto& change : changes) {
        change();
        const std::uint32_t end = done + kSegment;
        while (done < end) {
            const std::uint32_t n = std::min(blocks[next++ % blocks.size()], end - done);
            engine.render(played.out.data() + done, n);
            done += n;
        }
    }
    played.phase = engine.modPhase();
    played.builtAhead = engine.preparedGrainsTaken();
    return played;
}

TEST(PendingGrains, HowARenderIsCutIntoBlocksNeverShows)
{
    const Played whole = play({kSegment});
    ASSERT_GT(std::accumulate(whole.out.begin(), whole.out.end(), 0.0, [](double a, float s) { return a + std::fabs(s); }),
              100.0);
    const std::vector<std::vector<std::uint32_t>> cuts = {{64}, {1, 7, 300, 128, 2047}, {512, 3}};
    for (const auto& cut : cuts) {
        SCOPED_TRACE(cut.front());
        const Played p = play(cut);
        for (std::size_t i = 0; i < whole.out.size(); ++i)
            ASSERT_EQ(p.out[i], whole.out[i]) << "frame " << i << " (segment " << i / kSegment << ")";
        EXPECT_EQ(p.phase, whole.phase);
        EXPECT_GT(p.builtAhead, 0u);
    }
}

// A block longer than the ring takes is rendered in parts; grains under way carry
// over from part to part as from block to block.
TEST(PendingGrains, BlocksLongerThanTheRingPlayAsShortOnes)
{
    const std::vector<float> data = test::testSignal(kFrames);
    auto make = [&](QuorvelCore& engine) {
        engine.setAudioData(data.data(), kFrames);
        engine.setGrainSize(0.82f);
        engine.setDensity(0.9f);
        engine.setModPitch(65.40639f);
        engine.setModDepth(0.4f);
        engine.setLoopActive(true);
    };
    QuorvelCore longBlocks(44100.0f), shortBlocks(44100.0f);
    make(longBlocks);
    make(shortBlocks);
    const std::uint32_t total = 2 * longBlocks.ringSize();
    ASSERT_GT(total / 2, longBlocks.ringSize() - longBlocks.grainCapacity());
    EXPECT_EQ(test::renderBlocks(longBlocks, total, total / 2), test::renderBlocks(shortBlocks, total, 256));
}

// The slice a grain starts in adds only the frames it hands out; the rest waits, and
// no more grains are kept under way than the engine has room for.
TEST(PendingGrains, AGrainIsAddedAsTheOutputReachesIt)
{
    QuorvelCore engine(44100.0f);
    const std::vector<float> data = test::testSignal(kFrames);
    engine.setAudioData(data.data(), kFrames);
    engine.setGrainSize(0.82f);
    engine.setDensity(1.0f);
    engine.setModPitch(65.40639f);
    std::vector<float> out(128);
    engine.render(out.data(), 128);
    EXPECT_EQ(engine.pendingGrains(), 1u);
    EXPECT_EQ(engine.ringHeldFrames(), 0u);
    std::uint32_t most = 0;
    for (int slice = 0; slice < 400; ++slice) {
        engine.render(out.data(), 128);
        most = std::max(most, engine.pendingGrains());
    }
    EXPECT_EQ(most, QuorvelCore::kMaxPendingGrains);
}

} // namespace
} // namespace quorvel
