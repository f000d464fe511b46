// The whole instrument through AudioUnitRender: 512-frame slices at 44.1 kHz, a 10 s
// stereo sample, six notes held (the most that sound at once), at the construction
// values and at the dense setting (grain size, density and speed at 1). `realtime_x`
// is seconds of audio per CPU second for all six voices together.
#include "plugin/Quorvel.h"
#include "plugin/QuorvelGrainDisplay.h"
#include "plugin/QuorvelParameters.h"
#include "platform/au/AudioBufferListStorage.h"
#include "platform/au/AUIOElement.h"
#include "platform/au/AUPlugInDispatch.h"
#include "platform/au/AudioComponent.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

QUORVEL_AU_ENTRY(quorvel::Quorvel, QuorvelBenchEntry)

namespace {

using namespace quorvel;

constexpr double kRate = 44100.0;
constexpr UInt32 kSlice = 512;
constexpr UInt32 kSampleFrames = 10 * 44100;

AudioComponent benchComponent()
{
    static const AudioComponent component = [] {
        const AudioComponentDescription d{kQuorvelType, fourCharCode("qgrb"), kQuorvelManufacturer, 0, 0};
        return AudioComponentRegisterEntry(&d, CFSTR("Quorvel: Quorvel (bench)"), kQuorvelVersion, QuorvelBenchEntry);
    }();
    return component;
}

struct Setting {
    AudioUnitParameterID id;
    Float32 value;
};

// With `grainDisplay`, an editor asks for the grains: the instrument gathers them at
// the end of every slice. The reads themselves (one every 30 slices, as often as a
// 30 Hz editor at 44.1 kHz and 512-frame slices would read) are the editor's work, on
// its own thread in real use.
void renderVoices(benchmark::State& state, std::initializer_list<Setting> settings, UInt32 voices, UInt32 key = 0,
                  bool grainDisplay = false)
{
    AudioUnit unit = nullptr;
    if (AudioComponentInstanceNew(benchComponent(), &unit) != noErr) {
        state.SkipWithError("could not open the instrument");
        return;
    }
    const auto format = AUIOElement::CanonicalFormat(kRate, 2);
    AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &format, sizeof format);
    const UInt32 maxFrames = kSlice;
    AudioUnitSetProperty(unit, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, &maxFrames,
                         sizeof maxFrames);
    AudioUnitInitialize(unit);

    std::vector<float> sample(2 * std::size_t(kSampleFrames));
    for (UInt32 i = 0; i < kSampleFrames; ++i) {
        sample[2 * i] = static_cast<float>(0.6 * std::sin(0.013 * i) + 0.3 * std::sin(0.0021 * i + 1.0));
        sample[2 * i + 1] = static_cast<float>(0.6 * std::sin(0.017 * i) + 0.3 * std::sin(0.0023 * i + 2.0));
    }
    AudioUnitSetProperty(unit, kQuorvelProperty_AudioData, kAudioUnitScope_Global, 0, sample.data(),
                         UInt32(sample.size() * sizeof(float)));
    const UInt32 bounds[2] = {0, kSampleFrames};
    AudioUnitSetProperty(unit, kQuorvelProperty_LoopBounds, kAudioUnitScope_Global, 0, bounds, sizeof bounds);
    for (const Setting& s : settings)
        AudioUnitSetParameter(unit, s.id, kAudioUnitScope_Global, 0, s.value, 0);

    const UInt32 keys[] = {48, 55, 60, 64, 67, 72};
    for (UInt32 v = 0; v < voices && v < 6; ++v)
        MusicDeviceMIDIEvent(unit, 0x90, key != 0 ? key : keys[v], 100, 0);

    std::vector<float> left(kSlice), right(kSlice);
    AudioBufferListStorage buffers(2);
    AudioTimeStamp stamp{};
    stamp.mFlags = kAudioTimeStampSampleTimeValid;
    auto renderSlice = [&] {
        const OSStatus status = AudioUnitRender(unit, nullptr, &stamp, 0, kSlice, buffers.stereo(left.data(), right.data(), kSlice));
        stamp.mSampleTime += kSlice;
        return status;
    };
    // Past the attack ramps and the first grains.
    for (int i = 0; i < 20; ++i)
        renderSlice();

    QuorvelGrainDisplay shot{};
    auto readGrains = [&] {
        UInt32 size = sizeof shot;
        AudioUnitGetProperty(unit, kQuorvelProperty_GrainDisplay, kAudioUnitScope_Global, 0, &shot, &size);
    };
    if (grainDisplay)
        readGrains();
    UInt32 slices = 0;
    for (auto _ : state) {
        if (grainDisplay && ++slices % 30 == 0)
            readGrains();
        if (renderSlice() != noErr) {
            state.SkipWithError("render failed");
            break;
        }
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
        benchmark::ClobberMemory();
    }
    const double audioSeconds = static_cast<double>(state.iterations()) * kSlice / kRate;
    state.counters["realtime_x"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
    AudioUnitUninitialize(unit);
    AudioComponentInstanceDispose(unit);
}

void BM_Quorvel_Construction(benchmark::State& state) { renderVoices(state, {}, UInt32(state.range(0))); }
void BM_Quorvel_ConstructionGrainDisplay(benchmark::State& state)
{
    renderVoices(state, {}, UInt32(state.range(0)), 0, true);
}

void BM_Quorvel_Dense(benchmark::State& state)
{
    renderVoices(state, {{kParam_GrainSize, 1.0f}, {kParam_GrainDensity, 1.0f}, {kParam_GrainSpeed, 1.0f}},
                 UInt32(state.range(0)));
}

// Every setting that costs the most at once: dense grains through the FFT effect with
// full spread and clip, the ring modulator at full depth and full scatter.
void BM_Quorvel_WorstCase(benchmark::State& state)
{
    renderVoices(state,
                 {{kParam_GrainSize, 1.0f}, {kParam_GrainDensity, 1.0f}, {kParam_GrainSpeed, 1.0f},
                  {kParam_FXDryWet, 1.0f}, {kParam_FXSpread, 1.0f}, {kParam_FXDimension, 1.0f},
                  {kParam_Depth, 1.0f}, {kParam_Magic, 1.0f}},
                 UInt32(state.range(0)));
}

// The worst case at a grain length just past a power of two (the FFT doubles), with
// the modulator at its fastest and smoothest, reversed grains and the highest pitch:
// every grain wraps the loop several times.
void BM_Quorvel_WorseCase(benchmark::State& state)
{
    renderVoices(state,
                 {{kParam_GrainSize, 0.483f}, {kParam_GrainDensity, 1.0f}, {kParam_GrainSpeed, 1.0f},
                  {kParam_FXDryWet, 1.0f}, {kParam_FXSpread, 1.0f}, {kParam_FXDimension, 1.0f},
                  {kParam_Depth, 1.0f}, {kParam_Magic, 1.0f}, {kParam_Smooth, 1.0f}, {kParam_Smear, 1.0f},
                  {kParam_GrainReverse, 1.0f}, {kParam_Pitch, 1.0f}},
                 UInt32(state.range(0)), 127);
}

} // namespace

BENCHMARK(BM_Quorvel_Construction)->Arg(1)->Arg(6);
BENCHMARK(BM_Quorvel_ConstructionGrainDisplay)->Arg(1)->Arg(6);
BENCHMARK(BM_Quorvel_Dense)->Arg(1)->Arg(6);
BENCHMARK(BM_Quorvel_WorstCase)->Arg(1)->Arg(6);
BENCHMARK(BM_Quorvel_WorseCase)->Arg(1)->Arg(6);
