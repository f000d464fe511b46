/*
 * Compares the single-precision real FFT with direct sums in double precision and with values
 * worked out by hand. A transform is allocated for a largest size, its timeData buffer is filled,
 * forward writes N/2 real and N/2 imaginary parts, and inverse puts samples back into timeData.
 * The forward result is expected to be twice the DFT, and the inverse is expected not to divide by
 * N. Further tests cover repeatable plans, reallocation, the size limit and planning on several
 * threads.
 */
#include "dsp/RealFFT.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

namespace quorvel {
namespace {

using Complex = std::complex<double>;

// The seed alone determines the signal for a given length, so a failing size can be run again with
// the same input.
std::vector<float> randomSignal(std::uint32_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> x(n);
    for (float& v : x)
        v = dist(gen);
    return x;
}

// X[k] = Σ x[n]·e^(−2πikn/N) for k = 0 .. N/2, in double.
std::vector<Complex> naiveDft(const std::vector<float>& x)
{
    const std::size_t n = x.size();
    std::vector<Complex> out(n / 2 + 1);
    for (std::size_t k = 0; k <= n / 2; ++k) {
        Complex sum = 0.0;
        // Reducing k · t modulo n leaves the root of unity unchanged but keeps the angle below one
        // turn, where the sine and cosine lose less precision. For n = 8, k = 3, t = 7 the index
        // 21 becomes 5.
        for (std::size_t t = 0; t < n; ++t)
            sum += static_cast<double>(x[t]) * std::polar(1.0, -2.0 * std::numbers::pi * double((k * t) % n) / double(n));
        out[k] = sum;
    }
    return out;
}

// y[n] = Y0 + YN·(−1)^n + 2·Σ Re(Y[k]·e^(2πikn/N)), in double.
std::vector<double> naiveInverse(const std::vector<float>& re, const std::vector<float>& im)
{
    const std::size_t half = re.size();
    const std::size_t n = 2 * half;
    std::vector<double> y(n);
    for (std::size_t t = 0; t < n; ++t) {
        // im[0] is not an imaginary part: it carries the real bin N/2, whose factor alternates in
        // sign from sample to sample. With N = 2, re[0] = 1 and im[0] = 0.5 the output is 1.5,
        // 0.5.
        double sum = re[0] + ((t % 2) ? -1.0 : 1.0) * im[0];
        for (std::size_t k = 1; k < half; ++k)
            sum += 2.0 * (Complex(re[k], im[k]) * std::polar(1.0, 2.0 * std::numbers::pi * double((k * t) % n) / double(n))).real();
        y[t] = sum;
    }
    return y;
}

// One allocation for the largest size serves every smaller one, so these tests also check that a
// size passed to forward or inverse may be below the allocated maximum.
class RealFFTSizes : public ::testing::Test {
protected:
    static constexpr std::uint32_t kMaxLog2 = 10;
    void SetUp() override { fft.allocate(kMaxLog2); }
    RealFFT fft;
};

TEST_F(RealFFTSizes, ForwardIsTwiceTheDftInPackedLayout)
{
    for (std::uint32_t l = 1; l <= kMaxLog2; ++l) {
        const std::uint32_t n = 1u << l;
        const std::vector<float> x = randomSignal(n, l);
        // The transform reads its input from its own buffer, so the samples have to be in place
        // before forward is called.
        std::copy(x.begin(), x.end(), fft.timeData());
        std::vector<float> re(n / 2), im(n / 2);
        fft.forward(l, re.data(), im.data());
        const std::vector<Complex> X = naiveDft(x);
        // Single-precision FFT error grows like log N; the bound is relative to √N.
        const double tol = 1e-6 * std::sqrt(double(n)) * 4.0;
        EXPECT_NEAR(re[0], 2.0 * X[0].real(), tol) << "N = " << n;
        // Bins 0 and N/2 of a real signal have no imaginary part, which lets the second share slot
        // 0 with the first. For N = 2 these two checks are the whole spectrum, and the loop below
        // does not run.
        EXPECT_NEAR(im[0], 2.0 * X[n / 2].real(), tol) << "N = " << n;
        for (std::uint32_t k = 1; k < n / 2; ++k) {
            ASSERT_NEAR(re[k], 2.0 * X[k].real(), tol) << "N = " << n << ", k = " << k;
            ASSERT_NEAR(im[k], 2.0 * X[k].imag(), tol) << "N = " << n << ", k = " << k;
        }
    }
}

TEST_F(RealFFTSizes, InverseSumsThePackedHalfSpectrum)
{
    for (std::uint32_t l = 1; l <= kMaxLog2; ++l) {
        const std::uint32_t n = 1u << l;
        const std::vector<float> re = randomSignal(n / 2, 100 + l);
        // The random im[0] is valid input, because that slot is read as the real bin N/2.
        const std::vector<float> im = randomSignal(n / 2, 200 + l);
        fft.inverse(l, re.data(), im.data());
        const std::vector<double> y = naiveInverse(re, im);
        // Each output sample sums about N terms of order one, so the allowed error grows with N:
        // 1.6e-5 at N = 8 and about 2e-3 at N = 1024.
        const double tol = 1e-6 * double(n) * 2.0;
        for (std::uint32_t t = 0; t < n; ++t)
            ASSERT_NEAR(fft.timeData()[t], y[t], tol) << "N = " << n << ", n = " << t;
    }
}

TEST_F(RealFFTSizes, ForwardThenInverseScalesByTwiceTheSize)
{
    for (std::uint32_t l = 1; l <= kMaxLog2; ++l) {
        const std::uint32_t n = 1u << l;
        const std::vector<float> x = randomSignal(n, 300 + l);
        std::copy(x.begin(), x.end(), fft.timeData());
        std::vector<float> re(n / 2), im(n / 2);
        fft.forward(l, re.data(), im.data());
        fft.inverse(l, re.data(), im.data());
        // Doubling in forward and the undivided sum in inverse multiply the signal by 2N, so N = 8
        // returns every sample 16 times as large.
        for (std::uint32_t t = 0; t < n; ++t)
            ASSERT_NEAR(fft.timeData()[t] / (2.0 * n), x[t], 1e-6) << "N = " << n << ", n = " << t;
    }
}

TEST(RealFFT, SeparatelyPlannedTransformsGiveTheSameBytes)
{
    // Planning by estimate must not depend on timing: two plans of one size agree bit
    // for bit, so a render is reproducible.
    const std::uint32_t l = 14;
    const std::uint32_t n = 1u << l;
    const std::vector<float> x = randomSignal(n, 7);
    std::vector<float> out[2];
    for (auto& o : out) {
        // A new object in each pass makes each pass create its own plans.
        RealFFT fft;
        fft.allocate(l);
        std::copy(x.begin(), x.end(), fft.timeData());
        std::vector<float> re(n / 2), im(n / 2);
        fft.forward(l, re.data(), im.data());
        fft.inverse(l, re.data(), im.data());
        o.assign(fft.timeData(), fft.timeData() + n);
        o.insert(o.end(), re.begin(), re.end());
    }
    // Comparing bytes is stricter than comparing floats, since it also tells 0.0 from −0.0.
    EXPECT_EQ(0, std::memcmp(out[0].data(), out[1].data(), out[0].size() * sizeof(float)));
}

TEST(RealFFT, ReallocationReplacesThePlans)
{
    RealFFT fft;
    fft.allocate(12);
    // The second, smaller allocation must lower the maximum; it follows the last call, not the
    // largest one.
    fft.allocate(3);
    EXPECT_EQ(fft.maxLog2Size(), 3u);
    const std::vector<float> x{1, 2, 3, 4, 5, 6, 7, 8};
    std::copy(x.begin(), x.end(), fft.timeData());
    float re[4], im[4];
    fft.forward(3, re, im);
    EXPECT_FLOAT_EQ(re[0], 72.0f);   // 2 × (1 + … + 8)
    EXPECT_FLOAT_EQ(im[0], -8.0f);   // 2 × Σ x[n]·(−1)^n
    // Size 0 releases the buffer, so timeData is null afterwards.
    fft.allocate(0);
    EXPECT_EQ(fft.maxLog2Size(), 0u);
    EXPECT_EQ(fft.timeData(), nullptr);
}

TEST(RealFFT, RejectsSizesFftwCannotIndex)
{
    RealFFT fft;
    EXPECT_THROW(fft.allocate(RealFFT::kMaxLog2Size + 1), std::invalid_argument);
    // A refused allocation leaves the object in its empty state.
    EXPECT_EQ(fft.maxLog2Size(), 0u);
}

TEST(RealFFT, PlanningFromSeveralThreadsAtOnce)
{
    // FFTW's planner is not reentrant; the allocations serialise on one lock (the
    // thread sanitizer build checks that nothing races).
    std::vector<std::thread> threads;
    // Sized before the threads start and never resized, so each thread can write its own element
    // without a lock.
    std::vector<float> dc(4, 0.0f);
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it while earlier threads may still be
        // running.
        threads.emplace_back([&dc, t] {
            RealFFT fft;
            fft.allocate(9);
            std::fill(fft.timeData(), fft.timeData() + 512, 1.0f);
            float re[256], im[256];
            fft.forward(9, re, im);
            dc[t] = re[0];
        });
    }
    for (auto& th : threads)
        th.join();
    // 512 ones sum to 512 and forward doubles that to 1024, which a float holds exactly.
    for (float v : dc)
        EXPECT_EQ(v, 1024.0f);
}

} // namespace
} // namespace quorvel
