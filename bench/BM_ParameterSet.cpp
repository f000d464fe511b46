// What a parameter set costs the thread that makes it, as a host meets it: a host's
// audio thread setting Grain Size between two slices (automation), against the slice
// alone. 96 kHz, 256-frame slices, a 10 s stereo sample, `voices` notes held. Each
// SetAndRender iteration sets a grain size no earlier iteration set (a sweep, so every
// set asks for a new envelope) and renders one slice; RenderAlone only renders. Time is
// wall time on the calling thread, the set and the slice together; `max_us` is the
// slowest iteration, `max_cpu_us` the most CPU time the calling thread spent on one (a
// loaded machine's preemptions stretch the first, not the second). `live` 1 renders as a live host does, 0 with the offline-render
// property set (every set heard in the next slice).
#include "plugin/Quorvel.h"
#include "plugin/QuorvelParameters.h"
#include "platform/au/AUIOElement.h"
#include "platform/au/AUPlugInDispatch.h"
#include "platform/au/AudioBufferListStorage.h"
#include "platform/au/AudioComponent.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <vector>

QUORVEL_AU_ENTRY(quorvel::Quorvel, QuorvelParameterSetEntry)

namespace {

using namespace quorvel;

constexpr double kRate = 96000.0;
constexpr UInt32 kSlice = 256;

AudioComponent benchComponent()
{
    static const AudioComponent component = [] {
        const AudioComponentDescription d{kQuorvelType, fourCharCode("qgrp"), kQuorvelManufacturer, 0, 0};
        return AudioComponentRegisterEntry(&d, CFSTR("Quorvel: Quorvel (parameter set)"), kQuorvelVersion,
                                           QuorvelParameterSetEntry);
    }();
    return component;
}

double threadMicroseconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return 1e6 * double(t.tv_sec) + 1e-3 * double(t.tv_nsec);
}

void setAndRender(benchmark::State& state, bool set)
{
    const auto voices = UInt32(state.range(0));
    const bool live = state.range(1) != 0;
    AudioUnit unit = nullptr;
    if (AudioComponentInstanceNew(benchComponent(), &unit) != noErr) {
        state.SkipWithError("could not open the instrument");
        return;
    }
    const auto format = AUIOElement::CanonicalFormat(kRate, 2);
    AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &format, sizeof format);
    AudioUnitSetProperty(unit, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, &kSlice,
                         sizeof kSlice);
    AudioUnitInitialize(unit);
    const UInt32 offline = live ? 0 : 1;
    AudioUnitSetProperty(unit, kAudioUnitProperty_OfflineRender, kAudioUnitScope_Global, 0, &offline, sizeof offline);

    const auto frames = UInt32(10 * kRate);
    std::vector<float> sample(2 * std::size_t(frames));
    for (UInt32 i = 0; i < frames; ++i) {
        sample[2 * i] = static_cast<float>(0.6 * std::sin(0.013 * i) + 0.3 * std::sin(0.0021 * i + 1.0));
        sample[2 * i + 1] = static_cast<float>(0.6 * std::sin(0.017 * i) + 0.3 * std::sin(0.0023 * i + 2.0));
    }
    AudioUnitSetProperty(unit, kQuorvelProperty_AudioData, kAudioUnitScope_Global, 0, sample.data(),
                         UInt32(sample.size() * sizeof(float)));
    const UInt32 bounds[2] = {0, frames};
    AudioUnitSetProperty(unit, kQuorvelProperty_LoopBounds, kAudioUnitScope_Global, 0, bounds, sizeof bounds);
    const UInt32 keys[6] = {48, 55, 60, 64, 67, 72};
    for (UInt32 v = 0; v < voices && v < 6; ++v)
        MusicDeviceMIDIEvent(unit, 0x90, keys[v], 100, 0);

    std::vector<float> left(kSlice), right(kSlice);
    AudioBufferListStorage buffers(2);
    AudioTimeStamp stamp{};
    stamp.mFlags = kAudioTimeStampSampleTimeValid;
    // Past the first grains, which every note builds as it starts.
    for (int i = 0; i < 200; ++i) {
        AudioUnitRender(unit, nullptr, &stamp, 0, kSlice, buffers.stereo(left.data(), right.data(), kSlice));
        stamp.mSampleTime += kSlice;
    }

    double slowest = 0.0;
    double mostCpu = 0.0;
    std::uint64_t n = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = threadMicroseconds();
        if (set) {
            // Up and down between 0.2 and 0.9 in steps that never repeat a value soon.
            const double phase = double(n % 2000) / 1000.0;
            const double v = phase <= 1.0 ? phase : 2.0 - phase;
            AudioUnitSetParameter(unit, kParam_GrainSize, kAudioUnitScope_Global, 0, Float32(0.2 + 0.7 * v), 0);
        }
        const OSStatus status =
            AudioUnitRender(unit, nullptr, &stamp, 0, kSlice, buffers.stereo(left.data(), right.data(), kSlice));
        const auto end = std::chrono::steady_clock::now();
        mostCpu = std::max(mostCpu, threadMicroseconds() - cpuStart);
        benchmark::DoNotOptimize(left.data());
        benchmark::ClobberMemory();
        if (status != noErr) {
            state.SkipWithError("render failed");
            break;
        }
        stamp.mSampleTime += kSlice;
        slowest = std::max(slowest, std::chrono::duration<double, std::micro>(end - start).count());
        ++n;
    }
    state.counters["max_us"] = slowest;
    state.counters["max_cpu_us"] = mostCpu;
    AudioUnitUninitialize(unit);
    AudioComponentInstanceDispose(unit);
}

void cases(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"voices", "live"});
    for (long voices : {1, 6})
        for (long live : {1, 0})
            b->Args({voices, live});
    b->UseRealTime()->Unit(benchmark::kMicrosecond)->Iterations(4000);
}

void BM_ParameterSet_RenderAlone(benchmark::State& state) { setAndRender(state, false); }
void BM_ParameterSet_SetAndRender(benchmark::State& state) { setAndRender(state, true); }

} // namespace

BENCHMARK(BM_ParameterSet_RenderAlone)->Apply(cases);
BENCHMARK(BM_ParameterSet_SetAndRender)->Apply(cases);
