// The three kernels every grain of the engine runs through, one grain of the
// construction values (9040 frames, Hann window, playback rate 0.9999999 of key 60,
// modulator at middle C with Smooth 0) taken in calls of the argument's length, as the
// engine takes a grain in slices, from a source like bench/peers' one: readStraight, advanceRisingPhase with the phase alone
// (Depth 0) and with every phase kept, mixGrain, and the three in a row.
// `ns_per_grain_sample` is the CPU time per frame of the grain.
#include "engine/GrainMix.h"
#include "engine/GrainRead.h"
#include "engine/ModulatorPhase.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr std::uint32_t kGrain = 9040;
constexpr std::uint32_t kDataFrames = 10 * 44100;
constexpr std::uint32_t kRingFrames = 132300;   // the engine's ring at 44.1 kHz
constexpr std::uint32_t kAdvance = 3776;        // source and ring frames from one grain to the next
constexpr double kTwoPi = 6.2831853;

struct Grain {
    std::vector<float> data = std::vector<float>(kDataFrames);
    std::vector<float> envelope = std::vector<float>(kGrain);
    std::vector<float> grain = std::vector<float>(kGrain);
    std::vector<float> phases = std::vector<float>(kGrain);
    std::vector<float> ring = std::vector<float>(kRingFrames);
    double q = static_cast<double>(std::sqrt(0.001f));
    double omega = static_cast<double>(261.62558f / 44100.0f) * kTwoPi;

    Grain()
    {
        // Like bench/peers' source: a swelling chord with a little noise.
        const double partials[][2] = {{110.0, 0.30}, {164.81, 0.22}, {220.5, 0.18}, {329.2, 0.12}, {441.3, 0.08}};
        std::uint32_t noise = 12345;
        for (std::uint32_t i = 0; i < kDataFrames; ++i) {
            const double t = i / 44100.0;
            double v = 0.0;
            for (const auto& [hz, level] : partials)
                v += level * std::sin(kTwoPi * hz * t);
            noise = (noise * 1103515245u + 12345u) & 0x7FFFFFFFu;
            v = v * (0.6 + 0.4 * std::sin(kTwoPi * 0.25 * t)) + 0.05 * (noise / 2147483647.0 * 2.0 - 1.0);
            data[i] = static_cast<float>(0.9 * v);
        }
        for (std::uint32_t k = 0; k < kGrain; ++k)
            envelope[k] = static_cast<float>(0.5 - 0.5 * std::cos(kTwoPi * k / kGrain));
    }

    // The grain starting `start` frames into the source.
    quorvel::StraightRead read(float rate, std::uint32_t start = 120000) const
    {
        return {data.data(), kDataFrames, 0, static_cast<float>(start), rate, envelope.data(),
                const_cast<float*>(grain.data())};
    }

    quorvel::ModulatorSteps steps(std::uint32_t k) const
    {
        return {grain.data() + k, q, q * omega, (1.0 - q) * kTwoPi, omega};
    }
};

void report(benchmark::State& state)
{
    state.counters["ns_per_grain_sample"] = benchmark::Counter(static_cast<double>(state.iterations()) * kGrain / 1e9,
                                                               benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// One grain per iteration, `chunk(k, end)` for each slice of it; every grain starts
// kAdvance frames further into the source and the ring than the one before, as in the
// engine, so they come from memory as the engine's do.
template <typename Chunk>
void eachChunk(benchmark::State& state, Chunk&& chunk)
{
    const auto length = static_cast<std::uint32_t>(state.range(0));
    for (auto _ : state) {
        for (std::uint32_t k = 0; k < kGrain; k += length)
            chunk(k, std::min(kGrain, k + length));
        benchmark::ClobberMemory();
    }
    report(state);
}

struct Positions {
    std::uint32_t source = 0;
    std::uint32_t ring = 0;

    void next()
    {
        source = (source + kAdvance) % (kDataFrames - 2 * kGrain);
        ring = (ring + kAdvance) % (kRingFrames - kGrain);
    }
};

void BM_ReadStraight(benchmark::State& state, float rate)
{
    Grain g;
    Positions at;
    quorvel::StraightRead read = g.read(rate, at.source);
    eachChunk(state, [&](std::uint32_t k, std::uint32_t end) {
        quorvel::readStraight(read, k, end);
        if (end == kGrain) {
            at.next();
            read = g.read(rate, at.source);
        }
    });
}

void BM_RisingPhase(benchmark::State& state, bool keepPhases)
{
    Grain g;
    quorvel::readStraight(g.read(0.9999999f), 0, kGrain);
    float phase = 0.0f;
    eachChunk(state, [&](std::uint32_t k, std::uint32_t end) {
        phase = quorvel::advanceRisingPhase(phase, g.steps(k), keepPhases ? g.phases.data() + k : nullptr, end - k);
    });
    benchmark::DoNotOptimize(phase);
}

void BM_MixGrain(benchmark::State& state)
{
    Grain g;
    quorvel::readStraight(g.read(0.9999999f), 0, kGrain);
    Positions at;
    eachChunk(state, [&](std::uint32_t k, std::uint32_t end) {
        quorvel::mixGrain(g.ring.data() + at.ring + k, g.grain.data() + k, end - k, 0.7f);
        if (end == kGrain)
            at.next();
    });
}

// Read, phase at Depth 0 and mix of each slice in turn, as the engine runs workload A.
void BM_GrainChain(benchmark::State& state)
{
    Grain g;
    Positions at;
    quorvel::StraightRead read = g.read(0.9999999f, at.source);
    float phase = 0.0f;
    eachChunk(state, [&](std::uint32_t k, std::uint32_t end) {
        quorvel::readStraight(read, k, end);
        phase = quorvel::advanceRisingPhase(phase, g.steps(k), nullptr, end - k);
        quorvel::mixGrain(g.ring.data() + at.ring + k, g.grain.data() + k, end - k, 0.7f);
        if (end == kGrain) {
            at.next();
            read = g.read(0.9999999f, at.source);
        }
    });
    benchmark::DoNotOptimize(phase);
}

BENCHMARK_CAPTURE(BM_ReadStraight, rate_0_9999999, 0.9999999f)->Arg(128)->Arg(9040);
BENCHMARK_CAPTURE(BM_ReadStraight, rate_0_75, 0.75f)->Arg(128)->Arg(9040);
BENCHMARK_CAPTURE(BM_ReadStraight, rate_1_37, 1.37f)->Arg(128)->Arg(9040);
BENCHMARK_CAPTURE(BM_RisingPhase, phase_only, false)->Arg(128)->Arg(9040);
BENCHMARK_CAPTURE(BM_RisingPhase, every_phase, true)->Arg(128)->Arg(9040);
BENCHMARK(BM_MixGrain)->Arg(128)->Arg(9040);
BENCHMARK(BM_GrainChain)->Arg(128)->Arg(9040);

} // namespace
