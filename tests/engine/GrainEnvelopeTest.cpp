/*
 * Builds grain envelopes directly and through the engine and holds them against known shapes:
 * exact values at type 0.5, measured widths at other types, and bounds under extreme inputs. Every
 * test gets an envelope from envelopeOf, and shareAboveHalf turns one into a single width figure.
 * The engine test compares the engine's own array with that direct build, after a render that
 * brings it up to date.
 */
#include "engine/GrainEnvelope.h"

#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace quorvel {
namespace {

std::vector<float> envelopeOf(std::uint32_t n, float type)
{
    std::vector<float> envelope(n), curve(n);
    buildGrainEnvelope(envelope.data(), curve.data(), n, type);
    return envelope;
}

// A Hann window spends half its length above 0.5, so a share of 0.90 means a plateau and 0.12 a
// spike. The envelope must not be empty, as its size is the divisor.
double shareAboveHalf(const std::vector<float>& envelope)
{
    std::size_t above = 0;
    for (float v : envelope)
        above += v > 0.5f;
    return static_cast<double>(above) / envelope.size();
}

TEST(GrainEnvelope, MiddleTypeIsThePeriodicHannWindow)
{
    for (std::uint32_t n : {568u, 1000u, 13230u}) {
        const std::vector<float> envelope = envelopeOf(n, 0.5f);
        for (std::uint32_t k = 0; k < n; ++k)
            ASSERT_EQ(envelope[k], test::hann(k, n)) << "n " << n << " k " << k;
        EXPECT_EQ(envelope[0], 0.0f);
        // These lengths are all even, so frame n / 2 sits exactly on the peak.
        EXPECT_EQ(envelope[n / 2], 1.0f);
    }
}

TEST(GrainEnvelope, TypeBendsTheWindowFromSpikeToPlateau)
{
    const std::uint32_t n = 13230;
    const std::vector<float> broad = envelopeOf(n, 1.0f);
    for (std::uint32_t k = n / 4; k <= 3 * n / 4; ++k)
        ASSERT_GE(broad[k], 0.9999f) << k;
    EXPECT_NEAR(shareAboveHalf(broad), 0.90, 0.015);

    const std::vector<float> narrow = envelopeOf(n, 0.1f);
    EXPECT_LT(narrow[n / 4], 0.0001f);
    // Frame 5953, 662 frames before the centre at 6615, is already down to 0.59; at type 0.5 it
    // would be about 0.98.
    EXPECT_NEAR(narrow[static_cast<std::uint32_t>(0.45 * n)], 0.59f, 0.01f);
    EXPECT_NEAR(shareAboveHalf(narrow), 0.12, 0.015);

    // Short grains are bent only mildly.
    EXPECT_NEAR(shareAboveHalf(envelopeOf(568, 0.1f)), 0.43, 0.015);
}

TEST(GrainEnvelope, EveryValueLiesInTheUnitRange)
{
    // 57600 at 192 kHz takes the double-precision curve for the low types.
    const float types[] = {0.0f, 0.1f, 0.3f, 0.5f, 0.50001f, 0.7f, 1.0f, -3.0f, 7.0f, NAN, INFINITY, -INFINITY};
    for (std::uint32_t n : {1u, 2u, 3u, 568u, 13230u, 52920u, 57600u})
        for (float type : types) {
            const std::vector<float> envelope = envelopeOf(n, type);
            // Both comparisons are false for NaN, so a NaN in the envelope fails here as well.
            for (std::uint32_t k = 0; k < n; ++k)
                ASSERT_TRUE(envelope[k] >= 0.0f && envelope[k] <= 1.0f)
                    << "n " << n << " type " << type << " k " << k << " value " << envelope[k];
        }
}

TEST(GrainEnvelope, OverflowingPowerStillGivesTheCurveShape)
{
    // 1.0016^57599 leaves the single range: the curve comes from the double form and
    // keeps its narrow shape; it peaks in the middle and falls to both sides.
    const std::uint32_t n = 57600;
    const std::vector<float> envelope = envelopeOf(n, 0.1f);
    EXPECT_EQ(envelope[n / 2], 1.0f);
    EXPECT_LT(envelope[n / 4], 1e-6f);
    EXPECT_LT(shareAboveHalf(envelope), 0.12);
    EXPECT_GT(shareAboveHalf(envelope), 0.0);
}

TEST(GrainEnvelope, EngineBuildsTheEnvelopeOfItsLengthAndType)
{
    QuorvelCore engine(44100.0f);
    float out[1];
    engine.setGrainSize(0.5f);
    engine.setEType(0.1f);
    // Rendering no frames still rebuilds the envelope, so this has to come before the array is
    // read.
    engine.render(out, 0);
    const std::uint32_t n = engine.grainLength();
    EXPECT_EQ(std::vector<float>(engine.envelope(), engine.envelope() + n), envelopeOf(n, 0.1f));

    engine.setEType(1.0f);
    engine.render(out, 0);
    EXPECT_EQ(std::vector<float>(engine.envelope(), engine.envelope() + n), envelopeOf(n, 1.0f));
}

} // namespace
} // namespace quorvel
