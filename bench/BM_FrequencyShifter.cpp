// FrequencyShifter::process on one 13230-sample grain (0.3 s at 44.1 kHz, the longest
// grain at that rate), beside two floors: the bare FFTW transform pair of the size that
// grain uses, and that pair plus a per-bin polar round trip with the C library.
#include "spectral/FrequencyShifter.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr std::uint32_t kGrain = 13230;
constexpr float kRate = 44100.0f;
constexpr int kSize = 16384;
constexpr int kBins = kSize / 2;

std::vector<float> noise(std::size_t n)
{
    std::mt19937 gen(1);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> v(n);
    for (float& x : v)
        x = dist(gen);
    return v;
}

void addCounters(benchmark::State& state)
{
    const double samples = static_cast<double>(state.iterations()) * kGrain;
    // Seconds of grain per CPU second, and nanoseconds per grain sample.
    state.counters["realtime_x"] = benchmark::Counter(samples / kRate, benchmark::Counter::kIsRate);
    state.counters["ns_per_sample"] =
        benchmark::Counter(samples / 1e9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

struct FftwPair {
    FftwPair()
    {
        time = fftwf_alloc_real(kSize);
        spectrum = fftwf_alloc_complex(kBins + 1);
        forward = fftwf_plan_dft_r2c_1d(kSize, time, spectrum, FFTW_ESTIMATE);
        inverse = fftwf_plan_dft_c2r_1d(kSize, spectrum, time, FFTW_ESTIMATE);
        const std::vector<float> x = noise(kGrain);
        std::memset(time, 0, sizeof(float) * kSize);
        std::memcpy(time, x.data(), sizeof(float) * kGrain);
    }
    ~FftwPair()
    {
        fftwf_destroy_plan(forward);
        fftwf_destroy_plan(inverse);
        fftwf_free(time);
        fftwf_free(spectrum);
    }
    float* time;
    fftwf_complex* spectrum;
    fftwf_plan forward;
    fftwf_plan inverse;
};

void BM_FloorFftPair(benchmark::State& state)
{
    FftwPair f;
    for (auto _ : state) {
        fftwf_execute(f.forward);
        fftwf_execute(f.inverse);
        // FFTW's pair scales by N; undo it so the level stays steady (no denormals).
        for (int n = 0; n < kSize; ++n)
            f.time[n] *= 1.0f / kSize;
        benchmark::DoNotOptimize(f.time);
    }
    addCounters(state);
}
BENCHMARK(BM_FloorFftPair);

void BM_FloorFftPairWithLibmPolar(benchmark::State& state)
{
    FftwPair f;
    std::vector<float> mag(kBins), phase(kBins);
    for (auto _ : state) {
        fftwf_execute(f.forward);
        for (int k = 0; k < kBins; ++k) {
            mag[k] = hypotf(f.spectrum[k][0], f.spectrum[k][1]);
            phase[k] = atan2f(f.spectrum[k][1], f.spectrum[k][0]);
        }
        for (int k = 0; k < kBins; ++k) {
            float s, c;
            sincosf(phase[k], &s, &c);
            f.spectrum[k][0] = mag[k] * c;
            f.spectrum[k][1] = mag[k] * s;
        }
        fftwf_execute(f.inverse);
        for (int n = 0; n < kSize; ++n)
            f.time[n] *= 1.0f / kSize;
        benchmark::DoNotOptimize(f.time);
    }
    addCounters(state);
}
BENCHMARK(BM_FloorFftPairWithLibmPolar);

void BM_Process(benchmark::State& state, float spread)
{
    quorvel::RandomStream stream;
    quorvel::FrequencyShifter shifter(kRate, stream);
    shifter.allocateFFTBuffer(kGrain);
    shifter.setShiftFrequency(1000.0f);
    shifter.setPhaseRandomization(spread);
    shifter.setSpectralClip(0.0f);   // the instrument's initial FX Dimension
    shifter.setDryWet(0.5f);
    const std::vector<float> source = noise(kGrain);
    std::vector<float> window(kGrain);
    for (std::uint32_t n = 0; n < kGrain; ++n)
        window[n] = static_cast<float>(0.5 * (1.0 - std::cos(2.0 * M_PI * n / kGrain)));
    std::vector<float> grain(kGrain);
    for (auto _ : state) {
        // Every call gets the same grain (the copy is part of the measured time).
        std::memcpy(grain.data(), source.data(), sizeof(float) * kGrain);
        shifter.process(window.data(), grain.data(), kGrain);
        benchmark::DoNotOptimize(grain.data());
    }
    addCounters(state);
}
BENCHMARK_CAPTURE(BM_Process, spread0, 0.0f);
BENCHMARK_CAPTURE(BM_Process, spread0_5, 0.5f);

} // namespace
