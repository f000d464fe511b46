// The grains an engine reports under way after each block (what the editor draws)
// against its own schedule: a twin engine rendered one frame at a time shows where and
// when each grain starts, and every grain reported must be one of those, sounding,
// read at the position its frame reads.

#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace quorvel;
using namespace quorvel::test;

struct Setting {
    const char* name;
    std::function<void(QuorvelCore&)> apply;
};

constexpr std::uint32_t kFrames = 44100;

void prepare(QuorvelCore& engine, const std::vector<float>& data, const Setting& setting)
{
    engine.setAudioData(data.data(), kFrames);
    engine.setLoopStartIndex(0);
    engine.setLoopStopIndex(kFrames);
    engine.setLoopActive(true);
    engine.setGrainSize(0.3f);
    engine.setDensity(0.6f);
    engine.setSpeed(0.5f);
    engine.setEType(0.5f);
    engine.setPitch(static_cast<float>(kMiddleC * 1.25));
    setting.apply(engine);
}

struct Start {
    std::int64_t frame;  // of the output, where its first frame sounds
    float x0;
};

// Where a grain due at `position` starts (the loop's rule): past the region's last
// frame it wraps into the loop; scattered before the sample's start it starts there.
std::int64_t wrapped(std::int64_t p, std::uint32_t loopStart, std::uint32_t loopStop)
{
    if (p > static_cast<std::int64_t>(loopStop - 1u))
        p = ((p % loopStop) % (loopStop - loopStart)) + loopStart;
    if (p < 0)
        p = 0;
    else if (p > static_cast<std::int64_t>(kFrames) - 1)
        p = loopStart;
    return p;
}

float readsAt(float x, std::uint32_t loopStart, std::uint32_t loopStop)
{
    auto index = static_cast<std::uint32_t>(x);
    const float fraction = x - static_cast<float>(index);
    if (index > loopStop - 1u)
        index = ((index % loopStop) % (loopStop - loopStart)) + loopStart;
    return static_cast<float>(index) + fraction;
}

class GrainPositionTest : public ::testing::TestWithParam<Setting> {};

TEST_P(GrainPositionTest, EveryGrainReportedIsOneTheEngineStartedReadAtItsFrame)
{
    const std::vector<float> data = testSignal(kFrames);
    QuorvelCore stepped(44100.0f);
    QuorvelCore blocks(44100.0f);
    prepare(stepped, data, GetParam());
    prepare(blocks, data, GetParam());

    constexpr std::int64_t kTotal = 3 * 44100;
    std::vector<Start> starts;
    float one = 0.0f;
    for (std::int64_t t = 0; t < kTotal; ++t) {
        const bool due = stepped.nextGrainOffset() == 0;
        const std::int64_t before = stepped.readPosition();
        stepped.render(&one, 1);
        if (due)
            starts.push_back({t, static_cast<float>(wrapped(before, stepped.loopStart(), stepped.loopStop()))});
    }
    ASSERT_GT(starts.size(), 20u);

    const std::uint32_t length = blocks.grainLength();
    const float rate = blocks.playbackRate();
    std::vector<float> out(300);
    std::int64_t now = 0;
    std::size_t checked = 0;
    while (now + 300 <= kTotal) {
        blocks.render(out.data(), 300);
        now += 300;
        GrainPosition shown[QuorvelCore::kMaxPendingGrains];
        const std::uint32_t n = blocks.grainPositions(shown, QuorvelCore::kMaxPendingGrains);
        // The grains sounding now, newest last; the engine keeps at most four of them.
        std::vector<Start> sounding;
        for (const Start& s : starts)
            if (s.frame < now && now - s.frame < length)
                sounding.push_back(s);
        if (sounding.size() > QuorvelCore::kMaxPendingGrains)
            sounding.erase(sounding.begin(), sounding.end() - QuorvelCore::kMaxPendingGrains);
        ASSERT_EQ(n, sounding.size()) << "at frame " << now;
        for (std::uint32_t i = 0; i < n; ++i) {
            const Start& s = sounding[i];
            const auto t = static_cast<std::uint32_t>(now - s.frame);
            const std::uint32_t k = shown[i].reversed ? length - 1 - t : t;
            EXPECT_EQ(shown[i].start, s.x0) << "at frame " << now;
            EXPECT_EQ(shown[i].phase, static_cast<float>(t) / static_cast<float>(length));
            EXPECT_EQ(shown[i].position,
                      readsAt(static_cast<float>(k) * rate + s.x0, blocks.loopStart(), blocks.loopStop()));
            EXPECT_GE(shown[i].level, 0.0f);
            EXPECT_LE(shown[i].level, 1.0f);
            ++checked;
        }
        EXPECT_EQ(blocks.playbackPosition(),
                  static_cast<float>(wrapped(blocks.readPosition(), blocks.loopStart(), blocks.loopStop())));
    }
    EXPECT_GT(checked, 100u);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, GrainPositionTest,
    ::testing::Values(Setting{"Plain", [](QuorvelCore&) {}},
                      Setting{"MagicOne", [](QuorvelCore& e) { e.setRndAmount(1.0f); }},
                      Setting{"GrainReverse", [](QuorvelCore& e) { e.setGrainReverse(true); }},
                      Setting{"ShortLoop",
                              [](QuorvelCore& e) {
                                  e.setLoopStartIndex(10000);
                                  e.setLoopStopIndex(12000);
                              }}),
    [](const ::testing::TestParamInfo<Setting>& info) { return std::string(info.param.name); });

} // namespace
