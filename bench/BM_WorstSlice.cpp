// The instrument's worst slices, as a host meets them: every slice through
// AudioUnitRender is timed on its own and reported as a share of its real-time budget
// (frames ÷ rate): the mean, the 99th percentile and the maximum. Six notes sound from
// a 10 s stereo sample; between slices, on the same thread (the control work is not
// timed), one of:
//   Held        nothing: construction values held
//   SizeSweep   Grain Size set every slice, sweeping 0.1 .. 1 and back
//   LoopBounds  the loop bounds set every 10 slices (as a drag of the loop selection)
//   Chords      a new six-note chord every second, the old one released
//   Modulated   nothing, with the ring modulator at Depth 0.5 (beyond the construction
//               values), and ModulatedReversed, with Grain Reverse on as well
//   Spectral    nothing, with the spectral effect at FX Dry/Wet 0.5, and SpectralSpread,
//               with FX Spread 0.5 as well (its grains draw from the instance's stream)
//   SpectralChords, ModulatedReversedChords  new chords every second with those
//               settings: a chord's first grains are built whole in its first slice
// Arguments: slice frames, sample rate, the instrument's worker threads. Each slice is
// timed twice: the render call's wall time (what a host's deadline sees, the workers
// running beside it; mean, p99 and max) and the rendering thread's own CPU time
// (CLOCK_THREAD_CPUTIME_ID; cpu_p99 and cpu_max), which on a machine shared with other
// work leaves out the moments the thread was not scheduled.
#include "plugin/Quorvel.h"
#include "plugin/QuorvelParameters.h"
#include "platform/au/AUIOElement.h"
#include "platform/au/AUPlugInDispatch.h"
#include "platform/au/AudioBufferListStorage.h"
#include "platform/au/AudioComponent.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <unistd.h>
#include <vector>

QUORVEL_AU_ENTRY(quorvel::Quorvel, QuorvelWorstSliceEntry)

namespace {

using namespace quorvel;

constexpr double kAudioSeconds = 4.0;

AudioComponent benchComponent()
{
    static const AudioComponent component = [] {
        const AudioComponentDescription d{kQuorvelType, fourCharCode("qgrw"), kQuorvelManufacturer, 0, 0};
        return AudioComponentRegisterEntry(&d, CFSTR("Quorvel: Quorvel (worst slice)"), kQuorvelVersion,
                                           QuorvelWorstSliceEntry);
    }();
    return component;
}

enum class Scenario {
    Held,
    SizeSweep,
    LoopBounds,
    Chords,
    Modulated,
    ModulatedReversed,
    Spectral,
    SpectralChords,
    SpectralSpread,
    ModulatedReversedChords
};



double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

double wallSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// The instrument's diagnostic lines (one per loop-bounds set) would land in the report.
class QuietStdout {
public:
    QuietStdout() : saved_(dup(STDOUT_FILENO))
    {
        std::fflush(stdout);
        if (FILE* null = std::fopen("/dev/null", "w")) {
            dup2(fileno(null), STDOUT_FILENO);
            std::fclose(null);
        }
    }
    ~QuietStdout()
    {
        std::fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
    }

private:
    int saved_;
};

void worstSlice(benchmark::State& state, Scenario scenario)
{
    const auto slice = UInt32(state.range(0));
    const auto rate = double(state.range(1));
    const auto workers = UInt32(state.range(2));
    const QuietStdout quiet;

    AudioUnit unit = nullptr;
    if (AudioComponentInstanceNew(benchComponent(), &unit) != noErr) {
        state.SkipWithError("could not open the instrument");
        return;
    }
    const auto format = AUIOElement::CanonicalFormat(rate, 2);
    AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &format, sizeof format);
    AudioUnitSetProperty(unit, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, &slice,
                         sizeof slice);
    AudioUnitSetProperty(unit, kQuorvelProperty_RenderWorkers, kAudioUnitScope_Global, 0, &workers, sizeof workers);
    AudioUnitInitialize(unit);

    const auto sampleFrames = UInt32(10 * rate);
    std::vector<float> sample(2 * std::size_t(sampleFrames));
    for (UInt32 i = 0; i < sampleFrames; ++i) {
        sample[2 * i] = static_cast<float>(0.6 * std::sin(0.013 * i) + 0.3 * std::sin(0.0021 * i + 1.0));
        sample[2 * i + 1] = static_cast<float>(0.6 * std::sin(0.017 * i) + 0.3 * std::sin(0.0023 * i + 2.0));
    }
    AudioUnitSetProperty(unit, kQuorvelProperty_AudioData, kAudioUnitScope_Global, 0, sample.data(),
                         UInt32(sample.size() * sizeof(float)));
    UInt32 bounds[2] = {0, sampleFrames};
    AudioUnitSetProperty(unit, kQuorvelProperty_LoopBounds, kAudioUnitScope_Global, 0, bounds, sizeof bounds);

    const bool reversed = scenario == Scenario::ModulatedReversed || scenario == Scenario::ModulatedReversedChords;
    if (scenario == Scenario::Modulated || reversed)
        AudioUnitSetParameter(unit, kParam_Depth, kAudioUnitScope_Global, 0, 0.5f, 0);
    if (reversed)
        AudioUnitSetParameter(unit, kParam_GrainReverse, kAudioUnitScope_Global, 0, 1.0f, 0);
    if (scenario == Scenario::Spectral || scenario == Scenario::SpectralChords || scenario == Scenario::SpectralSpread)
        AudioUnitSetParameter(unit, kParam_FXDryWet, kAudioUnitScope_Global, 0, 0.5f, 0);
    if (scenario == Scenario::SpectralSpread)
        AudioUnitSetParameter(unit, kParam_FXSpread, kAudioUnitScope_Global, 0, 0.5f, 0);

    const UInt32 chords[2][6] = {{48, 55, 60, 64, 67, 72}, {50, 57, 62, 65, 69, 74}};
    for (UInt32 key : chords[0])
        MusicDeviceMIDIEvent(unit, 0x90, key, 100, 0);

    std::vector<float> left(slice), right(slice);
    AudioBufferListStorage buffers(2);
    AudioTimeStamp stamp{};
    stamp.mFlags = kAudioTimeStampSampleTimeValid;
    const auto slices = std::size_t(kAudioSeconds * rate / slice);
    const auto slicesPerSecond = std::size_t(rate / slice);
    const double budget = double(slice) / rate;
    std::vector<double> shares, cpuShares;
    shares.reserve(slices);
    cpuShares.reserve(slices);

    for (auto _ : state) {
        shares.clear();
        cpuShares.clear();
        for (std::size_t n = 0; n < slices; ++n) {
            switch (scenario) {
            case Scenario::Held:
                break;
            case Scenario::Modulated:
            case Scenario::ModulatedReversed:
            case Scenario::Spectral:
            case Scenario::SpectralSpread:
                break;
            case Scenario::SizeSweep: {
                const double phase = double(n % 400) / 200.0;   // up and down every 400 slices
                const double v = phase <= 1.0 ? phase : 2.0 - phase;
                AudioUnitSetParameter(unit, kParam_GrainSize, kAudioUnitScope_Global, 0, Float32(0.1 + 0.9 * v), 0);
                break;
            }
            case Scenario::LoopBounds:
                if (n % 10 == 0) {
                    bounds[0] = UInt32((n / 10) % 2 == 0 ? 0 : rate / 2);
                    AudioUnitSetProperty(unit, kQuorvelProperty_LoopBounds, kAudioUnitScope_Global, 0, bounds,
                                         sizeof bounds);
                }
                break;
            case Scenario::Chords:
            case Scenario::SpectralChords:
            case Scenario::ModulatedReversedChords:
                if (n % slicesPerSecond == 0 && n > 0) {
                    const std::size_t chord = (n / slicesPerSecond) % 2;
                    for (UInt32 key : chords[1 - chord])
                        MusicDeviceMIDIEvent(unit, 0x80, key, 0, 0);
                    for (UInt32 key : chords[chord])
                        MusicDeviceMIDIEvent(unit, 0x90, key, 100, 0);
                }
                break;
            }
            const double start = threadSeconds();
            const double wallStart = wallSeconds();
            const OSStatus status =
                AudioUnitRender(unit, nullptr, &stamp, 0, slice, buffers.stereo(left.data(), right.data(), slice));
            const double wallEnd = wallSeconds();
            const double end = threadSeconds();
            benchmark::DoNotOptimize(left.data());
            benchmark::ClobberMemory();
            if (status != noErr) {
                state.SkipWithError("render failed");
                break;
            }
            stamp.mSampleTime += slice;
            shares.push_back((wallEnd - wallStart) / budget);
            cpuShares.push_back((end - start) / budget);
        }
    }
    if (!shares.empty()) {
        double sum = 0.0;
        for (double s : shares)
            sum += s;
        std::vector<double> sorted = shares;
        std::sort(sorted.begin(), sorted.end());
        state.counters["mean_%"] = 100.0 * sum / double(sorted.size());
        state.counters["p99_%"] = 100.0 * sorted[std::min(sorted.size() - 1, sorted.size() * 99 / 100)];
        state.counters["max_%"] = 100.0 * sorted.back();
        state.counters["slices"] = double(sorted.size());
        std::sort(cpuShares.begin(), cpuShares.end());
        state.counters["cpu_p99_%"] = 100.0 * cpuShares[std::min(cpuShares.size() - 1, cpuShares.size() * 99 / 100)];
        state.counters["cpu_max_%"] = 100.0 * cpuShares.back();
    }
    AudioUnitUninitialize(unit);
    AudioComponentInstanceDispose(unit);
}

void sliceCases(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"frames", "rate", "workers"});
    // Without and with the workers side by side, so that both meet the same moment
    // of a shared machine.
    for (long frames : {512, 128, 64})
        for (long rate : {48000, 96000})
            for (long workers : {0, 4})
                b->Args({frames, rate, workers});
    b->Iterations(1)->Unit(benchmark::kMillisecond);
}

void BM_WorstSlice_Held(benchmark::State& state) { worstSlice(state, Scenario::Held); }
void BM_WorstSlice_SizeSweep(benchmark::State& state) { worstSlice(state, Scenario::SizeSweep); }
void BM_WorstSlice_LoopBounds(benchmark::State& state) { worstSlice(state, Scenario::LoopBounds); }
void BM_WorstSlice_Chords(benchmark::State& state) { worstSlice(state, Scenario::Chords); }
void BM_WorstSlice_Modulated(benchmark::State& state) { worstSlice(state, Scenario::Modulated); }
void BM_WorstSlice_ModulatedReversed(benchmark::State& state) { worstSlice(state, Scenario::ModulatedReversed); }
void BM_WorstSlice_Spectral(benchmark::State& state) { worstSlice(state, Scenario::Spectral); }
void BM_WorstSlice_SpectralChords(benchmark::State& state) { worstSlice(state, Scenario::SpectralChords); }
void BM_WorstSlice_SpectralSpread(benchmark::State& state) { worstSlice(state, Scenario::SpectralSpread); }
void BM_WorstSlice_ModulatedReversedChords(benchmark::State& state)
{
    worstSlice(state, Scenario::ModulatedReversedChords);
}

} // namespace

BENCHMARK(BM_WorstSlice_Held)->Apply(sliceCases);
BENCHMARK(BM_WorstSlice_SizeSweep)->Apply(sliceCases);
BENCHMARK(BM_WorstSlice_LoopBounds)->Apply(sliceCases);
BENCHMARK(BM_WorstSlice_Chords)->Apply(sliceCases);
BENCHMARK(BM_WorstSlice_Modulated)->Apply(sliceCases);
BENCHMARK(BM_WorstSlice_ModulatedReversed)->Apply(sliceCases);
BENCHMARK(BM_WorstSlice_Spectral)->Apply(sliceCases);
BENCHMARK(BM_WorstSlice_SpectralChords)->Apply(sliceCases);
BENCHMARK(BM_WorstSlice_SpectralSpread)->Apply(sliceCases);
BENCHMARK(BM_WorstSlice_ModulatedReversedChords)->Apply(sliceCases);
