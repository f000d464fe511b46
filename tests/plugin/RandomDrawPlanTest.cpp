// The instance reckons where its random stream will be when a grain starts: every
// voice's engines in render order, slice by slice. Grains built ahead check it at
// their start; while the notes and controls hold, it is right every time.
#include "QuorvelHarness.h"

namespace qtest {
namespace {

struct PlanCase {
    const char* name;
    UInt32 voices;
    Float32 scatter;   // Magic
    Float32 spread;    // FX Spread
    Float32 grainSize;
    UInt32 slice;
    UInt32 workers;
};

std::ostream& operator<<(std::ostream& os, const PlanCase& c) { return os << c.name; }

class RandomDrawPlanTest : public QuorvelFixture, public ::testing::WithParamInterface<PlanCase> {
protected:
    void SetUp() override { unsetenv("QUORVEL_RENDER_WORKERS"); }
};

TEST_P(RandomDrawPlanTest, TheStreamIsWhereItWasReckonedAtEveryGrainStart)
{
    const PlanCase& c = GetParam();
    // Live without workers, each voice begins and renders its piece in turn; with
    // them (offline), every voice begins its piece before any renders. The settings
    // come before the initialisation, which builds their envelope, so that live the
    // first slice plays them too.
    const bool live = c.workers == 0;
    open(Layout{48000.0, 2, 4096, false, !live});
    ASSERT_EQ(setProperty(kQuorvelProperty_RenderWorkers, &c.workers, sizeof c.workers), noErr);
    // The spectral effect on, so that every grain is built ahead and checked.
    setParameter(kParam_FXDryWet, 0.5f);
    setParameter(kParam_FXSpread, c.spread);
    setParameter(kParam_Magic, c.scatter);
    setParameter(kParam_GrainSize, c.grainSize);
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    handOver(stereoSine(96000, 220.0, 331.0, 48000.0));
    for (UInt32 v = 0; v < c.voices; ++v)
        noteOn(48 + 5 * v, 100);
    const UInt32 slices = 48000 / c.slice;
    for (UInt32 s = 0; s < slices; ++s)
        ASSERT_EQ(render(c.slice), noErr);

    std::uint64_t checked = 0, missed = 0;
    for (UInt32 i = 0; i < Quorvel::kNumberOfVoices; ++i) {
        const TestNote& v = instrument().voice(i);
        for (const QuorvelCore* e : {v.leftEngine(), v.rightEngine()}) {
            checked += e->drawPointsChecked();
            missed += e->drawPointsMissed();
        }
    }
    EXPECT_EQ(missed, 0u) << "of " << checked;
    // A second of every engine's grains, less each note's first.
    EXPECT_GT(checked, 2u * c.voices * 3u);
}

const PlanCase kPlanCases[] = {
    {"oneVoice_spread_64_live", 1, 0.0f, 0.5f, 0.4f, 64, 0},
    {"oneVoice_spread_64_workers", 1, 0.0f, 0.5f, 0.4f, 64, 2},
    {"oneVoice_scatterSpread_512_live", 1, 0.4f, 1.0f, 0.8f, 512, 0},
    {"oneVoice_scatterSpread_512_workers", 1, 0.4f, 1.0f, 0.8f, 512, 2},
    {"threeVoices_scatter_64_live", 3, 0.4f, 0.0f, 0.3f, 64, 0},
    {"threeVoices_scatter_64_workers", 3, 0.4f, 0.0f, 0.3f, 64, 2},
    {"threeVoices_scatterSpread_64_live", 3, 0.3f, 0.5f, 0.6f, 64, 0},
    {"threeVoices_scatterSpread_64_workers", 3, 0.3f, 0.5f, 0.6f, 64, 2},
    {"threeVoices_spread_512_live", 3, 0.0f, 0.2f, 0.2f, 512, 0},
    {"threeVoices_spread_512_workers", 3, 0.0f, 0.2f, 0.2f, 512, 2},
    {"sixVoices_scatterSpread_64_live", 6, 0.5f, 0.5f, 0.5f, 64, 0},
    {"sixVoices_scatterSpread_64_workers", 6, 0.5f, 0.5f, 0.5f, 64, 2},
    {"sixVoices_scatterSpread_512_live", 6, 0.2f, 0.8f, 0.9f, 512, 0},
    {"sixVoices_scatterSpread_512_workers", 6, 0.2f, 0.8f, 0.9f, 512, 2},
    {"sixVoices_neither_512_live", 6, 0.0f, 0.0f, 0.4f, 512, 0},
    {"sixVoices_neither_512_workers", 6, 0.0f, 0.0f, 0.4f, 512, 2},
    {"sixVoices_shortGrains_64_live", 6, 0.6f, 1.0f, 0.05f, 64, 0},
    {"sixVoices_shortGrains_64_workers", 6, 0.6f, 1.0f, 0.05f, 64, 2},
};

INSTANTIATE_TEST_SUITE_P(Cases, RandomDrawPlanTest, ::testing::ValuesIn(kPlanCases),
                         [](const ::testing::TestParamInfo<PlanCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace qtest
