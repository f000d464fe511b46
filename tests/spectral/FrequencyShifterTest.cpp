/*
 * Checks FrequencyShifter from outside, by feeding it tones, noise and silence and comparing
 * grains, transform sizes and random draws. The helpers build inputs and measure single DFT bins;
 * settingsOf reads the derived settings back from the shifter, so that referenceProcess can repeat
 * the same job slowly. Many cases share the stream of testStream(), so a test that depends on
 * random values seeds that stream just before the call and reads its next word before anything
 * reseeds it. Where results should be identical the comparison is exact or bitwise; tolerances
 * appear where an analytic value or the reference DFT is the yardstick.
 */
#include "TestStream.h"
#include "spectral/FrequencyShifter.h"

#include "ReferenceShifter.h"
#include "random/MTRand.h"
#include "random/RandomStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace quorvel {
namespace {

using testing::ShifterSettings;
using testing::referenceProcess;
using testing::transformSizeFor;

// The same count, seed and amplitude give the same grain again, which lets tests compare separate
// runs.
std::vector<float> noiseGrain(std::uint32_t count, unsigned seed, float amplitude = 1.0f)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-amplitude, amplitude);
    std::vector<float> g(count);
    for (float& v : g)
        v = dist(gen);
    return g;
}

// The periodic form: it divides by count, not count − 1, so the first weight is 0 but the last is
// not. For count 4 the weights are 0, 0.5, 1, 0.5.
std::vector<float> hann(std::uint32_t count)
{
    std::vector<float> w(count);
    for (std::uint32_t n = 0; n < count; ++n)
        w[n] = static_cast<float>(0.5 * (1.0 - std::cos(2.0 * std::numbers::pi * n / count)));
    return w;
}

// cos(2π·bin·n/N) over the grain; with count = N − 1 nearly all its energy is in `bin`.
std::vector<float> tone(std::uint32_t bin, std::uint32_t n, std::uint32_t count)
{
    std::vector<float> g(count);
    // The product is taken in 64 bits and reduced modulo n, so it cannot wrap and the cosine gets
    // an angle below 2π even late in a long grain.
    for (std::uint32_t t = 0; t < count; ++t)
        g[t] = static_cast<float>(std::cos(2.0 * std::numbers::pi * double((std::uint64_t{bin} * t) % n) / n));
    return g;
}

// One unnormalised DFT term, summed in double. Samples from x.size() up to n count as zeros, which
// matches a grain of n − 1 samples padded to n. A full-scale tone in its own bin therefore reads
// about n/2.
double binMagnitude(const std::vector<float>& x, std::uint32_t bin, std::uint32_t n)
{
    std::complex<double> sum = 0.0;
    for (std::size_t t = 0; t < x.size(); ++t)
        sum += double(x[t]) * std::polar(1.0, -2.0 * std::numbers::pi * double((std::uint64_t{bin} * t) % n) / n);
    return std::abs(sum);
}

// Returns the word that follows skip draws after seeding. It reseeds and advances the shared
// stream itself, so a caller must take its own next word first.
std::uint32_t nextWordAfterSeed(unsigned long seed, std::uint32_t skip)
{
    MTRand_int32 r(test::testStream());
    r.seed(seed);
    for (std::uint32_t i = 0; i < skip; ++i)
        r();
    return static_cast<std::uint32_t>(r());
}

// Read back from the shifter rather than copied from the setter arguments, since some setters
// store derived values: a phase randomization of 1 reads back as 0.25. The sample rate is passed
// in by hand.
ShifterSettings settingsOf(const FrequencyShifter& s, float sampleRate)
{
    ShifterSettings out;
    out.sampleRate = sampleRate;
    out.shiftBins = s.shiftBins();
    out.phaseRandomization = s.phaseRandomization();
    out.phaseSpread = s.phaseSpread();
    out.spectralClip = s.spectralClip();
    out.dryWet = s.dryWet();
    return out;
}

TEST(FrequencyShifter, ConstructionValuesAndSetters)
{
    FrequencyShifter s(44100.0f, test::testStream());
    EXPECT_EQ(s.dryWet(), 0.0f);
    EXPECT_EQ(s.phaseRandomization(), 0.0f);
    EXPECT_EQ(s.phaseSpread(), 0.0f);
    EXPECT_EQ(s.spectralClip(), 1.0f);
    EXPECT_EQ(s.shiftBins(), 0.0f);

    // The argument is not what the getter returns: full randomization is stored as 0.25 with a
    // spread of π, while clip and dry/wet come back unchanged.
    s.setPhaseRandomization(1.0f);
    EXPECT_EQ(s.phaseRandomization(), 0.25f);
    EXPECT_EQ(s.phaseSpread(), static_cast<float>(std::numbers::pi));
    s.setSpectralClip(0.3f);
    s.setDryWet(0.6f);
    EXPECT_EQ(s.spectralClip(), 0.3f);
    EXPECT_EQ(s.dryWet(), 0.6f);
}

TEST(FrequencyShifter, ShiftOf1000HzAt44100IsAbout185Point8Bins)
{
    FrequencyShifter s(44100.0f, test::testStream());
    // Allocation comes before the shift because the conversion from Hz to bins needs a transform
    // size; 13230 samples give 16384.
    s.allocateFFTBuffer(13230);
    ASSERT_EQ(s.fftSize(), 16384u);
    s.setShiftFrequency(1000.0f);
    // The divisor is the sample rate over half the transform size: 44100 / 8192 is about 5.383 Hz,
    // and 1000 / 5.383 is about 185.76.
    EXPECT_NEAR(s.shiftBins(), 185.8f, 0.05f);
    EXPECT_EQ(s.shiftBins(), static_cast<float>(1000.0 / (44100.0 / 8192.0)));

    std::vector<float> grain(13230, 0.0f), window(13230, 1.0f);
    // Silence is enough here; the call is made so that binPhaseStep can be read for this length.
    // It is 44100 · 2π / 16384, about 16.91.
    s.process(window.data(), grain.data(), 13230);
    EXPECT_EQ(s.binPhaseStep(), static_cast<float>(44100.0 * 2.0 * std::numbers::pi / 16384.0));
}

// Shifters sharing one workspace, called in turn with grains of different lengths,
// give exactly what each gives with a workspace of its own: nothing of one grain is
// left for the next.
TEST(FrequencyShifter, ShiftersSharingAWorkspaceKeepNothingInIt)
{
    SpectralWorkspace shared;
    FrequencyShifter::allocateSpectralWorkspace(shared, 13230);
    // Randomization is on, so the draws must line up too. Each pair has a stream of its own, both
    // in their initial state, and a draws before b just as ownA draws before ownB. Changing the
    // call order in one pair alone would break the equality.
    RandomStream streamShared, streamOwn;
    FrequencyShifter a(44100.0f, streamShared, &shared), b(44100.0f, streamShared, &shared);
    FrequencyShifter ownA(44100.0f, streamOwn), ownB(44100.0f, streamOwn);
    for (FrequencyShifter* s : {&a, &b, &ownA, &ownB}) {
        s->allocateFFTBuffer(13230);
        s->setDryWet(0.7f);
        s->setPhaseRandomization(0.4f);
    }
    a.setShiftFrequency(300.0f);
    ownA.setShiftFrequency(300.0f);
    b.setShiftFrequency(-800.0f);
    b.setSpectralClip(0.5f);
    ownB.setShiftFrequency(-800.0f);
    ownB.setSpectralClip(0.5f);
    // Long grains are followed by shorter ones and the reverse (transform sizes 16384, 512, 16384,
    // 8192, 16384), so values left over from a longer grain would show up in the next result.
    const std::uint32_t lengths[] = {13230, 441, 9040, 4096, 13230};
    for (std::uint32_t n : lengths) {
        SCOPED_TRACE(n);
        const std::vector<float> window(n, 0.8f);
        std::vector<float> ga = noiseGrain(n, n), gb = noiseGrain(n, n + 1);
        std::vector<float> oa = ga, ob = gb;
        a.process(window.data(), ga.data(), n);
        b.process(window.data(), gb.data(), n);
        ownA.process(window.data(), oa.data(), n);
        ownB.process(window.data(), ob.data(), n);
        ASSERT_EQ(ga, oa);
        ASSERT_EQ(gb, ob);
    }
    // The workspace's limit is the sample count it was allocated for, not the transform size:
    // 13231 samples would still fit 16384 points, yet the allocation must throw.
    FrequencyShifter tooLong(44100.0f, streamShared, &shared);
    EXPECT_THROW(tooLong.allocateFFTBuffer(13231), std::invalid_argument);
}

struct SizeCase { std::uint32_t count, size; };

TEST(FrequencyShifter, TransformSizeIsThePowerOfTwoAboveTheCount)
{
    // The size is strictly above the count, so an exact power of two moves on to the next one: 512
    // gives 1024, while 1023 also gives 1024.
    const SizeCase cases[] = {{1, 2}, {2, 4}, {3, 4}, {441, 512}, {512, 1024}, {1023, 1024}, {13230, 16384}};
    FrequencyShifter s(44100.0f, test::testStream());
    s.allocateFFTBuffer(13230);
    EXPECT_EQ(s.allocatedCount(), 13230u);
    std::vector<float> window(13230, 1.0f);
    // One shifter, allocated for the longest grain, serves all the counts; fftSize() must follow
    // the latest grain instead of staying at 16384.
    for (const SizeCase& c : cases) {
        std::vector<float> grain(c.count, 0.25f);
        s.process(window.data(), grain.data(), c.count);
        EXPECT_EQ(s.fftSize(), c.size) << "count " << c.count;
    }
    FrequencyShifter small(44100.0f, test::testStream());
    small.allocateFFTBuffer(441);
    // Allocation alone already sets the size, before any grain has been processed.
    EXPECT_EQ(small.fftSize(), 512u);
}

// A pure tone in sourceBin of a transform of the given size, and the bin where it must come out
// after the shift.
struct ToneCase {
    const char* name;
    std::uint32_t size;
    float shiftHz;
    std::uint32_t sourceBin;
    std::uint32_t expectedBin;
};

class ToneMapping : public ::testing::TestWithParam<ToneCase> {};

TEST_P(ToneMapping, MagnitudeLandsInTheExpectedBin)
{
    const ToneCase c = GetParam();
    // One sample fewer than the transform size, because a count equal to it would double the
    // transform: 511 samples use 512 points, 512 would use 1024.
    const std::uint32_t count = c.size - 1;
    FrequencyShifter s(44100.0f, test::testStream());
    s.allocateFFTBuffer(count);
    s.setShiftFrequency(c.shiftHz);
    // Clip at 0 and a fully wet output, with randomization left at its initial 0, so the measured
    // magnitude is that of the moved tone with no dry tone added.
    s.setSpectralClip(0.0f);
    s.setDryWet(1.0f);
    std::vector<float> grain = tone(c.sourceBin, c.size, count);
    const std::vector<float> window(count, 1.0f);
    s.process(window.data(), grain.data(), count);

    const double peak = binMagnitude(grain, c.expectedBin, c.size);
    // A full-scale tone gives |X| ≈ N/2; the shifted one keeps its magnitude.
    EXPECT_NEAR(peak, c.size / 2.0, c.size * 0.01);
    // Both neighbours and the old place must be nearly empty. In the cases without a shift the
    // source is also the upper neighbour, so that bin is checked twice.
    for (std::uint32_t b : {c.expectedBin - 1, c.expectedBin + 1, c.sourceBin})
        // What remains there is the leakage of the one zero-padded sample (|X| ≈ 1–3).
        EXPECT_LT(binMagnitude(grain, b, c.size), peak * 0.03) << "bin " << b;
}

// The four cases fit source = floor(i + 1 − shift in bins) for output bin i. For +1000 Hz at 16384
// the shift is 185.76, and 201 − 185.76 = 15.24 gives bin 15. For −500 Hz at 512 it is −2.90, and
// 38 + 2.90 = 40.90 gives bin 40.
INSTANTIATE_TEST_SUITE_P(
    Shifts, ToneMapping,
    ::testing::Values(ToneCase{"NoShiftMovesDownOneBin", 512, 0.0f, 40, 39},
                      ToneCase{"NoShiftTopSourceBin", 512, 0.0f, 255, 254},
                      ToneCase{"Plus1000HzAt16384", 16384, 1000.0f, 15, 200},
                      ToneCase{"Minus500HzAt512", 512, -500.0f, 40, 37}),
    [](const ::testing::TestParamInfo<ToneCase>& info) { return std::string(info.param.name); });

TEST(FrequencyShifter, NoShiftSilencesTonesThatHaveNoTargetBin)
{
    // Output bin i takes source bin i + 1 for 1 ≤ i ≤ N/2 − 2: DC and bin 1 are never a
    // source, and nothing reaches output bin 0 or the Nyquist term.
    const std::uint32_t size = 512, count = 511;
    FrequencyShifter s(44100.0f, test::testStream());
    s.allocateFFTBuffer(count);
    s.setShiftFrequency(0.0f);
    s.setSpectralClip(0.0f);
    s.setDryWet(1.0f);
    const std::vector<float> window(count, 1.0f);
    auto rms = [](const std::vector<float>& x) {
        double sum = 0.0;
        for (float v : x)
            sum += double(v) * v;
        return std::sqrt(sum / x.size());
    };
    // DC, bin 1 and the Nyquist bin 256 in turn. The 2 % allowance covers the leakage of the
    // zero-padded last sample.
    for (std::uint32_t bin : {0u, 1u, size / 2}) {
        std::vector<float> grain = tone(bin, size, count);
        const double before = rms(grain);
        s.process(window.data(), grain.data(), count);
        EXPECT_LT(rms(grain), before * 0.02) << "tone at bin " << bin;
    }
    // The counterpart: the lowest bin that does have a target keeps its level, so the silence
    // above cannot come from a shifter that mutes everything.
    std::vector<float> kept = tone(2, size, count);
    const double before = rms(kept);
    s.process(window.data(), kept.data(), count);
    EXPECT_NEAR(rms(kept), before, before * 0.02) << "bin 2 moves to bin 1 and stays";
}

class OutOfRangeShift : public ::testing::TestWithParam<float> {};

// When the shift pushes the whole spectrum out of range, the wet part must be exactly zero, and
// what is left is the input times 1 − dryWet. Randomization is on to show that it adds nothing to
// empty bins.
TEST_P(OutOfRangeShift, LeavesOnlyTheDryPart)
{
    FrequencyShifter s(44100.0f, test::testStream());
    s.allocateFFTBuffer(441);
    s.setShiftFrequency(GetParam());
    s.setDryWet(0.3f);
    s.setPhaseRandomization(0.5f);
    const std::vector<float> original = noiseGrain(441, 5);
    std::vector<float> grain = original;
    const std::vector<float> window = hann(441);
    s.process(window.data(), grain.data(), 441);
    // Exact equality is possible because the expected value is the same single-precision product;
    // any residue of the wet part large enough to change a sample would fail.
    for (std::uint32_t n = 0; n < 441; ++n)
        ASSERT_EQ(grain[n], original[n] * (1.0f - 0.3f)) << "n = " << n;
}

// With 441 samples the transform has 512 points, so 44100 Hz is 44100 / (44100 / 256) = 256 bins,
// just enough to leave no source bin. NaN is listed because it compares false with any limit, so a
// range check has to be written to catch it.
INSTANTIATE_TEST_SUITE_P(Shifts, OutOfRangeShift,
                         ::testing::Values(1e6f, -1e6f, 44100.0f, std::numeric_limits<float>::infinity(),
                                           std::numeric_limits<float>::quiet_NaN()));

// spread is the argument of setPhaseRandomization, not the value phaseSpread() returns. amplitude
// scales the noise, down to 1e-7 for the nearly silent spectrum.
struct ReferenceCase {
    const char* name;
    std::uint32_t count;
    float sampleRate;
    float shiftHz;
    float spread;
    float clip;
    float dryWet;
    float amplitude;
};

class AgainstReference : public ::testing::TestWithParam<ReferenceCase> {};

TEST_P(AgainstReference, MatchesThePlainStepsWithinSingleRounding)
{
    const ReferenceCase c = GetParam();
    FrequencyShifter s(c.sampleRate, test::testStream());
    // Allocated above the longest case, so the transform size has to come from the grain's own
    // count and not from the capacity.
    s.allocateFFTBuffer(4096);
    s.setShiftFrequency(c.shiftHz);
    s.setPhaseRandomization(c.spread);
    s.setSpectralClip(c.clip);
    s.setDryWet(c.dryWet);
    const std::vector<float> input = noiseGrain(c.count, c.count, c.amplitude);
    const std::vector<float> window = hann(c.count);

    MTRand_int32 stream(test::testStream());
    // The shifter and the reference draw from the same stream, so it is seeded again before the
    // reference runs; otherwise the second run would get other Gaussian samples and the phases
    // would not match.
    stream.seed(2024);
    std::vector<float> grain = input;
    s.process(window.data(), grain.data(), c.count);
    stream.seed(2024);
    // The settings are read after process(), so the reference works with the values the shifter
    // holds once it has seen this grain length.
    const std::vector<float> expected = referenceProcess(settingsOf(s, c.sampleRate), window, input);

    double errSq = 0.0, refSq = 0.0, maxErr = 0.0, maxRef = 0.0;
    for (std::uint32_t n = 0; n < c.count; ++n) {
        // A NaN would also spoil the sums below, but stopping here names the first bad sample.
        ASSERT_TRUE(std::isfinite(grain[n])) << "n = " << n;
        const double e = double(grain[n]) - expected[n];
        errSq += e * e;
        refSq += double(expected[n]) * expected[n];
        maxErr = std::max(maxErr, std::fabs(e));
        maxRef = std::max(maxRef, std::fabs(double(expected[n])));
    }
    // Keeps the division below from being 0 / 0 and rules out a match between two silent grains.
    ASSERT_GT(maxRef, 0.0);
    // The spread rounds phases at the size of k·binPhaseStep (up to about 1e5 rad), so a
    // one-ulp difference in an analysis phase can move a bin's phase by ~1e-2; that
    // stays far below the level of any misplaced bin, sign or scale.
    const double bound = c.spread > 0.0f ? 2e-3 : 2e-6;
    // The error is relative to the energy of the reference, so the case with amplitude 1e-7 is
    // judged as strictly as those at full scale.
    EXPECT_LT(std::sqrt(errSq / refSq), bound) << "max error " << maxErr << " of " << maxRef;
}

// The lengths 5, 441, 1500 and 2000 use transforms of 8, 512, 2048 and 2048 points. Upward,
// downward and zero shifts are combined with clip and spread, both off and on.
INSTANTIATE_TEST_SUITE_P(
    Settings, AgainstReference,
    ::testing::Values(ReferenceCase{"PlainResynthesis", 441, 44100.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f},
                      ReferenceCase{"UpShiftClipped", 441, 44100.0f, 1000.0f, 0.0f, 0.5f, 1.0f, 1.0f},
                      ReferenceCase{"DownShiftFullClipHalfWet", 1500, 48000.0f, -2000.0f, 0.0f, 1.0f, 0.7f, 1.0f},
                      ReferenceCase{"TinySpectrumClipped", 441, 44100.0f, 300.0f, 0.0f, 0.5f, 1.0f, 1e-7f},
                      ReferenceCase{"HalfSpread", 441, 44100.0f, 300.0f, 0.5f, 0.0f, 1.0f, 1.0f},
                      ReferenceCase{"FullSpreadClipped", 2000, 44100.0f, -700.0f, 1.0f, 0.3f, 0.5f, 1.0f},
                      ReferenceCase{"SmallestSpreadGrain", 5, 96000.0f, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f}),
    [](const ::testing::TestParamInfo<ReferenceCase>& info) { return std::string(info.param.name); });

TEST(FrequencyShifter, DryWetZeroLeavesTheGrainAndOneReplacesIt)
{
    FrequencyShifter s(44100.0f, test::testStream());
    s.allocateFFTBuffer(441);
    s.setShiftFrequency(700.0f);
    s.setSpectralClip(0.4f);
    const std::vector<float> input = noiseGrain(441, 9);
    const std::vector<float> window = hann(441);

    std::vector<float> grain = input;
    s.setDryWet(0.0f);
    s.process(window.data(), grain.data(), 441);
    // Compared as bytes, so even a zero that changed its sign would count as a change to the dry
    // grain.
    EXPECT_EQ(0, std::memcmp(grain.data(), input.data(), 441 * sizeof(float)));

    // Fully wet: the result no longer depends on the dry input beyond its spectrum, and
    // it is windowed, so it starts at 0 with the window.
    grain = input;
    s.setDryWet(1.0f);
    s.process(window.data(), grain.data(), 441);
    EXPECT_EQ(grain[0], 0.0f);
    // No seeding is needed here: randomization is still 0, so the result does not depend on where
    // the stream stands.
    const std::vector<float> expected = referenceProcess(settingsOf(s, 44100.0f), window, input);
    for (std::uint32_t n = 0; n < 441; ++n)
        ASSERT_NEAR(grain[n], expected[n], 1e-5) << "n = " << n;
}

// words is the number of generator outputs one call must consume.
struct DrawCase { std::uint32_t count; float spread; std::uint32_t words; };

TEST(FrequencyShifter, SpreadDrawsOneGaussianPerBinAndNoneWhenOff)
{
    // A transform of N points has N/2 − 1 bins between DC and Nyquist, and each takes two words.
    // So 441 samples give 512 points, 255 bins and 510 words; 3 samples give 4 points and one bin;
    // 1 sample gives 2 points and no bin, hence no draw even at full spread.
    const DrawCase cases[] = {{441, 0.0f, 0}, {441, 0.5f, 2 * 255}, {1, 1.0f, 0}, {3, 1.0f, 2}, {13230, 1.0f, 2 * 8191}};
    FrequencyShifter s(44100.0f, test::testStream());
    s.allocateFFTBuffer(13230);
    s.setDryWet(0.5f);
    std::vector<float> window(13230, 1.0f);
    MTRand_int32 stream(test::testStream());
    for (const DrawCase& c : cases) {
        s.setPhaseRandomization(c.spread);
        std::vector<float> grain = noiseGrain(c.count, 3);
        stream.seed(77);
        s.process(window.data(), grain.data(), c.count);
        // Read before reseeding: every generator shares the one stream.
        const std::uint32_t next = static_cast<std::uint32_t>(stream());
        // Equality of the next word shows that exactly c.words were consumed; one draw more or
        // less would shift the sequence.
        EXPECT_EQ(next, nextWordAfterSeed(77, c.words)) << "count " << c.count << ", spread " << c.spread;
    }
}

TEST(FrequencyShifter, UnsupportedCountsLeaveTheGrainAndTheStreamUntouched)
{
    FrequencyShifter unallocated(44100.0f, test::testStream());
    FrequencyShifter s(44100.0f, test::testStream());
    s.allocateFFTBuffer(441);
    // Fully wet and fully randomized, so that a call which did any work would show both in the
    // grain and in the stream.
    for (FrequencyShifter* f : {&unallocated, &s}) {
        f->setDryWet(1.0f);
        f->setPhaseRandomization(1.0f);
    }
    std::vector<float> window(1000, 1.0f);
    // The buffers hold 1000 samples, enough for the largest count passed, so a call that wrongly
    // went ahead would fail the comparison and not run past the end.
    const std::vector<float> input = noiseGrain(1000, 4);
    struct Call { FrequencyShifter* shifter; std::uint32_t count; };
    // 442 is one above the allocation though it would fit the same 512 points: the allocated count
    // decides. The unallocated shifter must refuse even a single sample.
    for (const Call& c : {Call{&s, 0}, Call{&s, 442}, Call{&s, 1000}, Call{&unallocated, 1}}) {
        std::vector<float> grain = input;
        MTRand_int32 stream(test::testStream());
        stream.seed(5);
        c.shifter->process(window.data(), grain.data(), c.count);
        EXPECT_EQ(0, std::memcmp(grain.data(), input.data(), input.size() * sizeof(float))) << "count " << c.count;
        const std::uint32_t next = static_cast<std::uint32_t>(stream());
        EXPECT_EQ(next, nextWordAfterSeed(5, 0));
    }
    // Refused calls leave the transform size from the allocation in place.
    EXPECT_EQ(s.fftSize(), 512u);
}

TEST(FrequencyShifter, ResultsDependOnlyOnSettingsAndStream)
{
    // reset() and earlier grains of other sizes change nothing; two shifters agree bit
    // for bit.
    const std::vector<float> input = noiseGrain(1000, 8);
    const std::vector<float> window = hann(1000);
    // Works on a copy of the input and seeds the stream each time, so runs differ only in the
    // history of the shifter passed in.
    auto run = [&](FrequencyShifter& s) {
        std::vector<float> g = input;
        MTRand_int32 stream(test::testStream());
        stream.seed(9);
        s.process(window.data(), g.data(), 1000);
        return g;
    };
    FrequencyShifter a(48000.0f, test::testStream()), b(48000.0f, test::testStream());
    for (FrequencyShifter* s : {&a, &b}) {
        s->allocateFFTBuffer(4000);
        s->setShiftFrequency(-300.0f);
        s->setPhaseRandomization(0.7f);
        s->setSpectralClip(0.2f);
        s->setDryWet(0.8f);
    }
    const std::vector<float> first = run(a);
    std::vector<float> other = noiseGrain(3000, 1);
    // Between the two runs, a handles other data of the same length and then a grain that needs
    // 4096 points instead of 1024, so stale buffers or a stale transform size would change the
    // second run.
    a.process(window.data(), other.data(), 1000);
    std::vector<float> longer = noiseGrain(4000, 2);
    std::vector<float> longWindow(4000, 1.0f);
    a.process(longWindow.data(), longer.data(), 4000);
    a.reset();
    const std::vector<float> again = run(a);
    const std::vector<float> fresh = run(b);
    EXPECT_EQ(0, std::memcmp(first.data(), again.data(), first.size() * sizeof(float)));
    EXPECT_EQ(0, std::memcmp(first.data(), fresh.data(), first.size() * sizeof(float)));
}

// A grain built elsewhere, from a copy of the shared stream taken earlier and moved on
// to where the shared one stands, comes out with the bits of the grain built from the
// shared stream; both streams end where the shared one's draws leave it, which is
// what randomWordsFor says.
struct HandedStreamCase { std::uint32_t count; float spread; float shiftHz; float clip; float dryWet; };

TEST(FrequencyShifter, GrainFromAHandedStreamMatchesTheSharedStream)
{
    // The counts include lengths that draw nothing or just once, and both sides of a power of two.
    // The last case has its spread off, which the check after the loop relies on.
    const HandedStreamCase cases[] = {
        {1, 1.0f, 0.0f, 1.0f, 1.0f},       {3, 1.0f, 0.0f, 1.0f, 1.0f},       {441, 0.5f, 300.0f, 1.0f, 0.5f},
        {1000, 1.0f, -700.0f, 0.3f, 1.0f}, {4096, 0.2f, 1200.0f, 0.0f, 0.8f}, {4097, 0.7f, 0.0f, 0.5f, 0.5f},
        {13230, 1.0f, -50.0f, 1.0f, 0.5f}, {441, 0.0f, 300.0f, 0.2f, 1.0f}};
    const std::uint32_t capacity = 13230;
    std::vector<float> window = hann(capacity);
    // own belongs to the second shifter but must stay unused, because that shifter is handed a
    // stream with each grain.
    RandomStream shared, own;
    FrequencyShifter onShared(48000.0f, shared), elsewhere(48000.0f, own);
    for (FrequencyShifter* f : {&onShared, &elsewhere})
        f->allocateFFTBuffer(capacity);
    std::uint32_t seed = 20;
    for (const HandedStreamCase& c : cases) {
        // Both shifters get the same calls in the same order, since their outputs are compared bit
        // for bit.
        for (FrequencyShifter* f : {&onShared, &elsewhere}) {
            f->setDryWet(c.dryWet);
            f->setPhaseRandomization(c.spread);
            f->setSpectralClip(c.clip);
            f->followTransformOf(c.count);
            f->setShiftFrequency(c.shiftHz);
        }
        // The copy is taken some draws before the grain's, as a build-ahead takes it.
        RandomStream handed;
        handed.copyFrom(shared);
        // The distance changes from case to case: 1000 + 37 · 20 = 1740 in the first, 1777 in the
        // next, as seed grows by one per case.
        shared.advance(1000 + 37 * seed);
        const std::uint64_t drawPoint = shared.drawn();
        // The copy has to reach the position where the shared stream stands before either grain is
        // built, or the two would draw different words.
        ASSERT_TRUE(handed.advanceTo(drawPoint));

        const std::vector<float> input = noiseGrain(c.count, ++seed);
        std::vector<float> a = input, b = input;
        onShared.process(window.data(), a.data(), c.count);
        elsewhere.process(window.data(), b.data(), c.count, handed);
        const std::string what = "count " + std::to_string(c.count) + ", spread " + std::to_string(c.spread);
        EXPECT_EQ(0, std::memcmp(a.data(), b.data(), a.size() * sizeof(float))) << what;
        EXPECT_EQ(handed.drawn(), shared.drawn()) << what;
        // The prediction must equal the real use, for example 2 · 255 = 510 words for 441 samples
        // with spread on.
        EXPECT_EQ(shared.drawn() - drawPoint, onShared.randomWordsFor(c.count)) << what;
        // This takes a word from both streams, so it comes after the checks on their positions.
        EXPECT_EQ(handed.next(), shared.next()) << what;
        EXPECT_EQ(onShared.fftSize(), elsewhere.fftSize()) << what;
    }
    EXPECT_EQ(own.drawn(), 0u);   // the shifter's own stream gave nothing
    EXPECT_EQ(onShared.randomWordsFor(13230), 0u);   // the last case's spread is off
    onShared.setPhaseRandomization(0.1f);
    EXPECT_EQ(onShared.randomWordsFor(13230), 2u * 8191u);
    EXPECT_EQ(onShared.randomWordsFor(13231), 0u);   // above the allocation: no call draws
    EXPECT_EQ(onShared.randomWordsFor(0), 0u);
}

TEST(FrequencyShifter, AllocationLimits)
{
    FrequencyShifter s(44100.0f, test::testStream());
    // The transform must be a power of two above the count, and above 2^31 that would be 2^32,
    // which a 32-bit size cannot hold.
    EXPECT_THROW(s.allocateFFTBuffer(0x80000000u), std::invalid_argument);
    s.allocateFFTBuffer(441);
    // Allocating for 0 withdraws the earlier capacity: the 10-sample call below would have fitted
    // 441 but must now leave the grain alone.
    s.allocateFFTBuffer(0);
    EXPECT_EQ(s.allocatedCount(), 0u);
    std::vector<float> grain = noiseGrain(10, 1), window(10, 1.0f);
    const std::vector<float> input = grain;
    s.setDryWet(1.0f);
    s.process(window.data(), grain.data(), 10);
    EXPECT_EQ(grain, input);
}

} // namespace
} // namespace quorvel
