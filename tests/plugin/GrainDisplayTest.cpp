// The grain snapshot as an editor reads it through the instance calls: nothing until
// someone asks, then the voices' grains as their engines hold them at the end of the
// slice, and nothing again once nobody has asked for half a second of audio. The
// output is the same bit for bit whether anyone looks or not.
#include "QuorvelHarness.h"

#include "plugin/QuorvelGrainDisplay.h"

#include <cstring>

namespace qtest {
namespace {

class GrainDisplayTest : public QuorvelFixture {
protected:
    void SetUp() override
    {
        open(Layout{44100.0, 2, 512});
        handOver(stereoSine(44100, 220.0, 330.0));
    }
    QuorvelGrainDisplay read()
    {
        QuorvelGrainDisplay shot;
        std::memset(&shot, 0xff, sizeof shot);
        UInt32 size = sizeof shot;
        EXPECT_EQ(AudioUnitGetProperty(unit, kQuorvelProperty_GrainDisplay, kAudioUnitScope_Global, 0, &shot, &size),
                  noErr);
        EXPECT_EQ(size, sizeof shot);
        return shot;
    }
};

TEST_F(GrainDisplayTest, ListsTheGrainsOfEverySoundingVoiceAsItsEnginesHoldThem)
{
    UInt32 size = 0;
    Boolean writable = true;
    ASSERT_EQ(AudioUnitGetPropertyInfo(unit, kQuorvelProperty_GrainDisplay, kAudioUnitScope_Global, 0, &size,
                                       &writable), noErr);
    EXPECT_EQ(size, sizeof(QuorvelGrainDisplay));
    EXPECT_FALSE(writable);

    noteOn(60);
    noteOn(67);
    renderFor(4096);
    EXPECT_EQ(read().sequence, 0u) << "nothing published before anyone asked";
    render(512);
    const QuorvelGrainDisplay shot = read();
    EXPECT_EQ(shot.sequence, 1u);
    EXPECT_EQ(shot.sampleFrames, 44100u);
    ASSERT_EQ(shot.voiceCount, 2u);

    UInt32 listed = 0;
    for (UInt32 v = 0; v < shot.voiceCount; ++v) {
        const TestNote& voice = instrument().voice(shot.voices[v].index);
        ASSERT_TRUE(voice.IsSounding());
        EXPECT_EQ(shot.voices[v].playbackPosition, voice.leftEngine()->playbackPosition());
        EXPECT_FLOAT_EQ(shot.voices[v].level, float(voice.envelope().level()));
        const QuorvelCore* engines[2] = {voice.leftEngine(), voice.rightEngine()};
        for (UInt8 channel = 0; channel < 2; ++channel) {
            GrainPosition held[QuorvelCore::kMaxPendingGrains];
            const std::uint32_t n = engines[channel]->grainPositions(held, QuorvelCore::kMaxPendingGrains);
            std::uint32_t seen = 0;
            for (UInt32 g = 0; g < shot.grainCount; ++g) {
                const QuorvelGrainDisplay::Grain& grain = shot.grains[g];
                if (grain.voice != v || grain.channel != channel)
                    continue;
                ASSERT_LT(seen, n);
                EXPECT_EQ(grain.start, held[seen].start);
                EXPECT_EQ(grain.position, held[seen].position);
                EXPECT_EQ(grain.phase, held[seen].phase);
                EXPECT_EQ(grain.level, held[seen].level);
                ++seen;
            }
            EXPECT_EQ(seen, n);
            listed += n;
        }
    }
    EXPECT_EQ(shot.grainCount, listed);
    EXPECT_GT(listed, 0u);
}

// At 44.1 kHz a snapshot every other 512-frame slice: sixty a second at most.
TEST_F(GrainDisplayTest, StopsPublishingHalfASecondAfterTheLastRead)
{
    noteOn(60);
    read();
    renderFor(512 * 4);
    const UInt32 published = read().sequence;
    EXPECT_EQ(published, 2u);
    renderFor(44100);  // a second without a read
    const UInt32 later = read().sequence;
    EXPECT_GE(later, published + 20);
    EXPECT_LE(later, published + 22) << "half a second of slices at most";
    renderFor(512 * 8);
    EXPECT_EQ(read().sequence, later + 4);
}

// Read every slice, as the LV2 plug-in may: however short the slices, no more than
// sixty snapshots a second of audio, and never fewer than an editor draws.
TEST_F(GrainDisplayTest, PublishesAtMostSixtyTimesASecondOfAudio)
{
    noteOn(60);
    for (const UInt32 slice : {32u, 64u, 100u, 512u}) {
        SCOPED_TRACE(slice);
        const UInt32 before = read().sequence;
        const UInt32 slices = 44100 / slice;
        for (UInt32 i = 0; i < slices; ++i) {
            ASSERT_EQ(render(slice), noErr);
            read();
        }
        const UInt32 published = read().sequence - before;
        EXPECT_LE(published, 61u);
        EXPECT_GE(published, 40u);
    }
}

TEST_F(GrainDisplayTest, TheOutputIsTheSameWhetherAnyoneLooksOrNot)
{
    QuorvelFixture::close();
    std::vector<std::vector<float>> outputs[2];
    for (int looked = 0; looked < 2; ++looked) {
        open(Layout{44100.0, 2, 512});
        handOver(stereoSine(44100, 220.0, 330.0));
        setParameter(kParam_Magic, 1.0f);
        noteOn(60);
        noteOn(64);
        for (int slice = 0; slice < 60; ++slice) {
            if (looked == 1)
                read();
            const auto block = renderFor(512);
            outputs[looked].push_back(block[0]);
            outputs[looked].push_back(block[1]);
        }
        QuorvelFixture::close();
    }
    ASSERT_EQ(outputs[0].size(), outputs[1].size());
    for (std::size_t i = 0; i < outputs[0].size(); ++i)
        ASSERT_EQ(std::memcmp(outputs[0][i].data(), outputs[1][i].data(), outputs[0][i].size() * sizeof(float)), 0)
            << "block " << i / 2;
}

} // namespace
} // namespace qtest
