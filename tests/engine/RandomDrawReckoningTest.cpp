// The reckoning of the words drawn before a grain start, against a literal walk
// through the pieces, and grains with a drawing spread built ahead from a copy of the
// shared stream: with the reckoning right they are taken and change no sample; with
// it wrong they are built at their start, as without building ahead.
#include "EngineTestSupport.h"

#include "engine/RandomDrawReckoning.h"
#include "random/RandomStream.h"
#include "spectral/SpectralWorkspace.h"
#include "engine/GrainEnvelopeCache.h"

#include <gtest/gtest.h>

#include <bit>
#include <limits>
#include <random>
#include <vector>

namespace quorvel {
namespace {

// Piece by piece, engine by engine, grain by grain, until the target's grain.
std::uint64_t walkedWords(const std::vector<EngineDraws>& engines, std::size_t target, std::int64_t start,
                          PieceLengths pieces)
{
    std::vector<std::int64_t> next;
    for (const EngineDraws& e : engines)
        next.push_back(e.nextStart);
    std::uint64_t words = 0;
    std::int64_t end = 0;
    for (int piece = 0;; ++piece) {
        end += piece == 0 ? pieces.current : pieces.assumed;
        for (std::size_t i = 0; i < engines.size(); ++i) {
            for (; next[i] < end; next[i] += engines[i].interval) {
                if (i == target && next[i] == start)
                    return words;
                words += engines[i].wordsPerStart;
            }
        }
    }
}

TEST(RandomDrawReckoning, AgreesWithAWalkThroughThePieces)
{
    std::mt19937 gen(23);
    auto draw = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); };
    int cases = 0;
    for (const std::uint32_t current : {0u, 1u, 64u, 200u, 512u}) {
        for (const std::uint32_t assumed : {1u, 64u, 512u, 4096u}) {
            for (int round = 0; round < 12; ++round) {
                std::vector<EngineDraws> engines(static_cast<std::size_t>(draw(1, 7)));
                for (EngineDraws& e : engines) {
                    e.interval = static_cast<std::uint32_t>(draw(1, 3000));
                    e.nextStart = draw(0, 6000);
                    // Some start no grains, some draw their scatter only.
                    e.wordsPerStart = static_cast<std::uint32_t>(draw(0, 2) == 0 ? 0 : draw(1, 3) == 1 ? 2 : draw(2, 20000));
                }
                const std::size_t target = static_cast<std::size_t>(draw(0, static_cast<int>(engines.size()) - 1));
                const std::int64_t start = engines[target].nextStart + draw(0, 3) * engines[target].interval;
                const PieceLengths pieces{current, assumed};
                ASSERT_EQ(wordsBeforeGrainStart(engines, target, start, pieces), walkedWords(engines, target, start, pieces))
                    << "current " << current << ", assumed " << assumed << ", round " << round;
                ++cases;
            }
        }
    }
    // Two engines whose grains fall in the same piece: the one rendering first draws
    // all of its grains of that piece first.
    const std::vector<EngineDraws> pair = {{100, 10, 2}, {50, 1000, 5}};
    EXPECT_EQ(wordsBeforeGrainStart(pair, 1, 50, {128, 128}), 3u * 2u);     // 100, 110, 120
    EXPECT_EQ(wordsBeforeGrainStart(pair, 0, 130, {128, 128}), 3u * 2u + 5u);
    EXPECT_EQ(wordsBeforeGrainStart(pair, 0, 100, {128, 128}), 0u);
}

// A plan for two engines that render one after the other in blocks of one length;
// `wrongBy` words off, it is never right.
class PairPlan final : public RandomDrawPlan {
public:
    PairPlan(const QuorvelCore& first, const QuorvelCore& second) : first_(first), second_(second) {}
    std::uint32_t block = 0;
    std::uint64_t wrongBy = 0;
    std::uint64_t wordsBeforeGrainStart(const QuorvelCore& engine, std::int64_t start) const override
    {
        EngineDraws a = first_.randomDraws();
        const EngineDraws b = second_.randomDraws();
        if (&engine == &second_)
            a.nextStart += block;   // the first has rendered this block
        const EngineDraws both[] = {a, b};
        return wrongBy + quorvel::wordsBeforeGrainStart(both, &engine == &first_ ? 0 : 1, start, {block, block});
    }

private:
    const QuorvelCore& first_;
    const QuorvelCore& second_;
};

struct PairCase {
    const char* name;
    float grainSize;
    float density;
    float spread;
    float scatter;
    bool reversed;
    std::uint32_t block;
};

struct PairPlayed {
    std::vector<float> out;
    std::uint64_t taken = 0;
    std::uint64_t checked = 0;
    std::uint64_t missed = 0;
    std::uint64_t drawn = 0;
};

PairPlayed playPair(const PairCase& c, bool reckoned)
{
    constexpr float kRate = 44100.0f;
    constexpr std::uint32_t kFrames = 80000;
    RandomStream stream;
    GrainEnvelopeCache envelopes(QuorvelCore::grainCapacityFor(kRate), 2 * QuorvelCore::kPinnedEnvelopes + 2);
    SpectralWorkspace workspace;
    QuorvelCore::allocateSpectralWorkspace(workspace, kRate);
    QuorvelCore first(kRate, stream, envelopes, workspace), second(kRate, stream, envelopes, workspace);
    PairPlan plan(first, second);
    const std::vector<float> data = test::testSignal(kFrames);
    for (QuorvelCore* e : {&first, &second}) {
        e->setRandomDrawPlan(&plan);
        e->setAudioData(data.data(), kFrames);
        e->setLoopActive(true);
        e->setGrainSize(c.grainSize);
        e->setDensity(c.density);
        e->setDryWet(0.6f);
        e->setShift(250.0f);
        e->setSpread(c.spread);
        e->setRndAmount(c.scatter);
        e->setGrainReverse(c.reversed);
        e->setModDepth(c.reversed ? 0.5f : 0.0f);
        e->setModPitch(110.0f);
    }
    second.setPitch(330.0f);
    plan.block = c.block;
    plan.wrongBy = reckoned ? 0 : 2;
    PairPlayed played;
    const std::uint32_t total = 3 * 44100;
    std::vector<float> a(c.block), b(c.block);
    for (std::uint32_t done = 0; done < total; done += c.block) {
        // Halfway a control changes: the grains built ahead for the old value are
        // thrown away.
        if (done / c.block == total / c.block / 2)
            for (QuorvelCore* e : {&first, &second})
                e->setGrainSize(c.grainSize * 0.7f);
        first.render(a.data(), c.block);
        second.render(b.data(), c.block);
        played.out.insert(played.out.end(), a.begin(), a.end());
        played.out.insert(played.out.end(), b.begin(), b.end());
    }
    for (QuorvelCore* e : {&first, &second}) {
        played.taken += e->preparedGrainsTaken();
        played.checked += e->drawPointsChecked();
        played.missed += e->drawPointsMissed();
    }
    played.drawn = stream.drawn();
    return played;
}

std::ostream& operator<<(std::ostream& os, const PairCase& c) { return os << c.name; }

class SpreadBuiltAhead : public ::testing::TestWithParam<PairCase> {};

TEST_P(SpreadBuiltAhead, TakenWhereTheStreamWasReckonedAndNoSampleChanges)
{
    const PairCase& c = GetParam();
    const PairPlayed asAtStart = playPair(c, false);
    const PairPlayed ahead = playPair(c, true);
    EXPECT_EQ(asAtStart.taken, 0u) << "no grain whose spread draws is taken unless the stream is where it was reckoned";
    EXPECT_EQ(asAtStart.missed, asAtStart.checked);
    EXPECT_GT(asAtStart.checked, 20u);
    EXPECT_GT(ahead.taken, 20u);
    // Only the grains built for the old Grain Size may have missed.
    EXPECT_LE(ahead.missed, 2u);
    EXPECT_GT(ahead.checked, ahead.taken / 2);
    EXPECT_EQ(ahead.drawn, asAtStart.drawn) << "the shared stream ends where it ends without building ahead";
    ASSERT_EQ(ahead.out.size(), asAtStart.out.size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < ahead.out.size(); ++i)
        differing += std::bit_cast<std::uint32_t>(ahead.out[i]) != std::bit_cast<std::uint32_t>(asAtStart.out[i]);
    EXPECT_EQ(differing, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SpreadBuiltAhead,
    ::testing::Values(PairCase{"spread", 0.5f, 0.6f, 0.5f, 0.0f, false, 128},
                      PairCase{"spreadScatter", 0.3f, 0.8f, 1.0f, 0.6f, false, 64},
                      PairCase{"longGrainsScatter", 0.9f, 0.5f, 0.3f, 0.3f, false, 512},
                      PairCase{"reversedModulated", 0.6f, 0.7f, 0.8f, 0.5f, true, 256}),
    [](const ::testing::TestParamInfo<PairCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace quorvel
