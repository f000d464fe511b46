// The whole instrument through AudioUnitRender: 512-frame slices at 44.1 kHz, a 10 s
// stereo sample, six notes held (the most that sound at once), at the construction
// values and at the dense setting (grain size, density and speed at 1). `realtime_x`
// is seconds of audio per CPU second for all six voices together; `instructions` the
// render thread's instructions per slice, where the processor lets them be counted.
#include "plugin/Quorvel.h"
#include "plugin/QuorvelGrainDisplay.h"
#include "plugin/QuorvelParameters.h"
#include "platform/au/AudioBufferListStorage.h"
#include "platform/au/AUIOElement.h"
#include "platform/au/AUPlugInDispatch.h"
#include "platform/au/AudioComponent.h"

#include <benchmark/benchmark.h>

#include <linux/perf_event.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <thread>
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

// The instructions the calling thread runs in user space, from perf_event_open; not
// there on processors (or virtual machines) without a counter for them. Unlike CPU
// time, the count does not move with what else the machine runs.
class ThreadInstructions {
public:
    ThreadInstructions()
    {
        perf_event_attr attributes{};
        attributes.size = sizeof attributes;
        attributes.type = PERF_TYPE_HARDWARE;
        attributes.config = PERF_COUNT_HW_INSTRUCTIONS;
        attributes.exclude_kernel = 1;
        attributes.exclude_hv = 1;
        fd_ = int(syscall(SYS_perf_event_open, &attributes, 0, -1, -1, 0));
    }
    ~ThreadInstructions()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    bool available() const { return fd_ >= 0; }
    std::uint64_t read() const
    {
        std::uint64_t count = 0;
        return fd_ >= 0 && ::read(fd_, &count, sizeof count) == sizeof count ? count : 0;
    }

private:
    int fd_ = -1;
};

// An editor's timer reading the grain snapshot thirty times a second of audio, on a
// thread of its own and off the render thread's processors (run the benchmark under
// `taskset -c N`: the render stays on N, the reader goes to every other processor).
class GrainDisplayReader {
public:
    static constexpr std::uint64_t kFramesPerRead = std::uint64_t(kRate) / 30;

    explicit GrainDisplayReader(AudioUnit unit) : unit_(unit)
    {
        cpu_set_t render;
        CPU_ZERO(&render);
        pthread_getaffinity_np(pthread_self(), sizeof render, &render);
        thread_ = std::thread([this, render] {
            cpu_set_t others;
            CPU_ZERO(&others);
            const long online = sysconf(_SC_NPROCESSORS_ONLN);
            for (long cpu = 0; cpu < online && cpu < CPU_SETSIZE; ++cpu)
                if (!CPU_ISSET(cpu, &render))
                    CPU_SET(cpu, &others);
            if (CPU_COUNT(&others) > 0)
                pthread_setaffinity_np(pthread_self(), sizeof others, &others);
            run();
        });
    }
    ~GrainDisplayReader()
    {
        stop_.store(true);
        thread_.join();
    }
    // The render's progress, which the reader's clock follows.              // RT
    void rendered(std::uint64_t frames) { frames_.store(frames, std::memory_order_relaxed); }
    std::uint64_t reads() const { return reads_.load(); }

private:
    void run()
    {
        std::uint64_t next = 0;
        while (!stop_.load(std::memory_order_relaxed)) {
            if (frames_.load(std::memory_order_relaxed) >= next) {
                UInt32 size = sizeof shot_;
                AudioUnitGetProperty(unit_, kQuorvelProperty_GrainDisplay, kAudioUnitScope_Global, 0, &shot_, &size);
                reads_.fetch_add(1, std::memory_order_relaxed);
                next = frames_.load(std::memory_order_relaxed) + kFramesPerRead;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }

    AudioUnit unit_;
    QuorvelGrainDisplay shot_{};
    std::atomic<std::uint64_t> frames_{0};
    std::atomic<std::uint64_t> reads_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

struct Setting {
    AudioUnitParameterID id;
    Float32 value;
};

// With `grainDisplay`, an editor reads the grains on its own thread (GrainDisplayReader)
// and the instrument gathers them at the end of every slice.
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

    std::unique_ptr<GrainDisplayReader> reader;
    if (grainDisplay) {
        // The first read turns the snapshots on before the measured slices.
        reader = std::make_unique<GrainDisplayReader>(unit);
        while (reader->reads() == 0)
            std::this_thread::yield();
    }
    const ThreadInstructions instructions;
    const std::uint64_t instructionsBefore = instructions.read();
    std::uint64_t frames = 0;
    for (auto _ : state) {
        if (renderSlice() != noErr) {
            state.SkipWithError("render failed");
            break;
        }
        frames += kSlice;
        if (reader)
            reader->rendered(frames);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
        benchmark::ClobberMemory();
    }
    if (instructions.available() && state.iterations() > 0)
        state.counters["instructions"] =
            double(instructions.read() - instructionsBefore) / static_cast<double>(state.iterations());
    if (reader)
        state.counters["reads"] = double(reader->reads());
    reader.reset();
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
void BM_Quorvel_DenseGrainDisplay(benchmark::State& state)
{
    renderVoices(state, {{kParam_GrainSize, 1.0f}, {kParam_GrainDensity, 1.0f}, {kParam_GrainSpeed, 1.0f}},
                 UInt32(state.range(0)), 0, true);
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
BENCHMARK(BM_Quorvel_DenseGrainDisplay)->Arg(1)->Arg(6);
BENCHMARK(BM_Quorvel_WorstCase)->Arg(1)->Arg(6);
BENCHMARK(BM_Quorvel_WorseCase)->Arg(1)->Arg(6);
