// QuorvelCore::render in 512-frame blocks at 44.1 kHz, one engine, with the controls a
// voice hands over for a middle-C note. `realtime_x` is seconds of audio per CPU second
// and `ns_per_grain_sample` the CPU time per frame of every grain started.
#include "engine/QuorvelCore.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Times the grain engine by itself, without the audio unit around it, and a hand-written loop to
// hold it against. The engine cases share renderBlocks and differ only in a few fields of
// Parameters; each timed iteration sets the controls again, asks when grains are due and renders
// one block. floorLoop schedules its own grains and overlap-adds them through a ring. Both total
// up grain frames, so their costs per frame can be compared.
constexpr float kRate = 44100.0f;
constexpr std::uint32_t kBlock = 512;
constexpr std::uint32_t kFrames = 10 * 44100;

// Parameter values in [0, 1], mapped as the voice maps them.
struct Parameters {
    float grainSize = 0.8f;
    float density = 0.4472f;
    float speed = 0.4286f;
    float envelopeType = 0.5f;
    float pitch = 0.5f;
    float smear = 0.5f;
    float depth = 0.0f;
    float smooth = 0.0f;
    float dryWet = 0.0f;
    float frequencyShift = 0.5f;
    bool granularMode = false;
    bool loop = true;
};

float scaled(float v) { return static_cast<float>(0.9 * v + 0.1); }

float noteHz(float transpose)
{
    // A transpose of 0.5 gives 0.5 * 48 - 24 = 0, leaving 60 - 69 = -9 semitones from 440 Hz, or
    // 261.63 Hz. 0 and 1 lie two octaves below and above that.
    const double semitones = (transpose * 48.0f - 24.0f) + (0.0 + (60.0 - 69.0));
    return static_cast<float>(440.0 * std::pow(2.0, semitones / 12.0));
}

void voiceControls(quorvel::QuorvelCore& engine, const Parameters& p)
{
    engine.setPitch(noteHz(p.pitch));
    engine.setModPitch(noteHz(p.smear));
    engine.setModDepth(p.depth);
    engine.setModSmooth(p.smooth);
    engine.setGrainSize(scaled(p.grainSize));
    engine.setDensity(scaled(p.density));
    engine.setSpeed(p.speed);
    engine.setEType(scaled(p.envelopeType));
    engine.setGranularMode(p.granularMode);
    engine.setQuantize(false);
    engine.setFileReverse(false);
    engine.setGrainReverse(false);
    engine.setLoopActive(p.loop);
    engine.setLoopStartIndex(0);
    engine.setLoopStopIndex(kFrames);
    engine.setRndAmount(0.0f);
    engine.setDryWet(p.dryWet);
    engine.setShift(p.frequencyShift * 10000.0f - 5000.0f);
    engine.setSpread(0.0f);
    engine.setClip(0.0f);
}

void renderBlocks(benchmark::State& state, const Parameters& p)
{
    std::vector<float> data(kFrames);
    for (std::uint32_t i = 0; i < kFrames; ++i)
        data[i] = static_cast<float>(0.6 * std::sin(0.013 * i) + 0.3 * std::sin(0.0021 * i + 1.0));
    quorvel::QuorvelCore engine(kRate);
    engine.setAudioData(data.data(), kFrames);
    std::vector<float> out(kBlock);

    double grainSamples = 0.0;
    for (auto _ : state) {
        voiceControls(engine, p);
        // Asked after the controls are set and before render, so the answers describe the coming
        // block.
        const std::int64_t offset = engine.nextGrainOffset();
        const std::int64_t interval = engine.grainInterval();
        // Rounds (512 - offset) / interval up to count the grains starting in this block: offset
        // 100 and interval 330 give (412 + 329) / 330 = 2, at frames 100 and 430. Each counts at
        // full length here, even if it plays on into later blocks.
        if (offset < kBlock)
            grainSamples += static_cast<double>((kBlock - offset + interval - 1) / interval) * engine.grainLength();
        engine.render(out.data(), kBlock);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    const double audioSeconds = static_cast<double>(state.iterations()) * kBlock / kRate;
    state.counters["realtime_x"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
    // An inverted rate: CPU seconds divided by billions of grain frames, hence nanoseconds per
    // frame.
    state.counters["ns_per_grain_sample"] =
        benchmark::Counter(grainSamples / 1e9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_QuorvelCore_Construction(benchmark::State& state) { renderBlocks(state, Parameters{}); }

void BM_QuorvelCore_Dense(benchmark::State& state)
{
    Parameters p;
    p.grainSize = 1.0f;
    p.density = 1.0f;
    p.speed = 1.0f;
    renderBlocks(state, p);
}

void BM_QuorvelCore_RingModulator(benchmark::State& state)
{
    Parameters p;
    p.depth = 0.5f;
    renderBlocks(state, p);
}

void BM_QuorvelCore_SpectralEffect(benchmark::State& state)
{
    Parameters p;
    p.dryWet = 0.5f;
    renderBlocks(state, p);
}

// The floor the engine is measured against: a plain loop doing the same reads,
// window and overlap-add for the dense setting's grains (13230 frames every 330),
// which the compiler vectorises, without any of the engine's rules (no modulator, no
// fades, no wrap). Rate 1 reads whole samples; the other rate interpolates.
void floorLoop(benchmark::State& state, float rate)
{
    constexpr std::uint32_t kGrain = 13230;
    constexpr std::uint32_t kInterval = 330;
    constexpr std::uint32_t kAdvance = 1653;
    // start stays below 441000 - 26460 = 414540, and at rate 1.37 a grain reads at most 18124
    // frames past it, so source[i + 1] stays inside.
    std::vector<float> data(kFrames + 2 * kGrain + 2);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<float>(0.6 * std::sin(0.013 * i) + 0.3 * std::sin(0.0021 * i + 1.0));
    std::vector<float> window(kGrain);
    for (std::uint32_t k = 0; k < kGrain; ++k)
        window[k] = static_cast<float>(0.5 * (1.0 - std::cos(6.283185307179586 * k / kGrain)));
    // The extra kGrain frames let a grain be added in one run: write is at most 131787, so the
    // last index touched is 145016 of 145530.
    std::vector<float> ring(3 * 44100 + kGrain);
    std::vector<float> out(kBlock);
    std::uint32_t start = 0;
    std::uint32_t write = 0;
    std::uint32_t read = 0;
    std::int64_t nextGrain = 0;
    double grainSamples = 0.0;
    for (auto _ : state) {
        // nextGrain counts from the start of the current block. Beginning at 0, grains fall at 0
        // and 330, and the 660 left over becomes 148 for the next block.
        for (; nextGrain < kBlock; nextGrain += kInterval) {
            const float* __restrict source = data.data() + start;
            float* __restrict target = ring.data() + write;
            const float* __restrict w = window.data();
            for (std::uint32_t k = 0; k < kGrain; ++k) {
                // At rate 1.37, k = 3 gives x = 4.11: frame 4 plus 0.11 of the step to frame 5. At
                // rate 1 frac is 0.
                const float x = static_cast<float>(k) * rate;
                const auto i = static_cast<std::int32_t>(x);
                const float frac = x - static_cast<float>(i);
                target[k] += (source[i] + frac * (source[i + 1] - source[i])) * w[k] * 0.5f;
            }
            start = (start + kAdvance) % (kFrames - kGrain * 2);
            write = (write + kInterval) % (3 * 44100 - kBlock);
            grainSamples += kGrain;
        }
        nextGrain -= kBlock;
        std::copy_n(ring.data() + read, kBlock, out.data());
        // Grains are added with +=, so frames already copied out must be zeroed before the ring
        // comes round to them again.
        std::fill_n(ring.data() + read, kBlock, 0.0f);
        read = (read + kBlock) % (3 * 44100 - kBlock);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_grain_sample"] =
        benchmark::Counter(grainSamples / 1e9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_QuorvelCore_FloorRate1(benchmark::State& state) { floorLoop(state, 1.0f); }
void BM_QuorvelCore_FloorRate1_37(benchmark::State& state) { floorLoop(state, 1.37f); }

} // namespace

BENCHMARK(BM_QuorvelCore_FloorRate1);
BENCHMARK(BM_QuorvelCore_FloorRate1_37);
BENCHMARK(BM_QuorvelCore_Construction);
BENCHMARK(BM_QuorvelCore_Dense);
BENCHMARK(BM_QuorvelCore_RingModulator);
BENCHMARK(BM_QuorvelCore_SpectralEffect);
