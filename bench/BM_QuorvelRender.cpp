// The offline renderer's whole path at work: 60 s of six overlapping voices at the
// instrument's construction values, 512-frame slices at 44.1 kHz, through the same
// instance, schedule and render loop quorvel-render uses (output discarded).
// The counter realtime_factor is seconds of audio rendered per second of wall time.

#include "host/common/QuorvelInstance.h"
#include "host/render/DemoSample.h"
#include "host/render/EventSchedule.h"
#include "host/render/PerformanceRenderer.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace {

using namespace quorvel;

class DiscardingSink : public FrameSink {
public:
    bool write(const float* interleaved, std::size_t frames) override
    {
        benchmark::DoNotOptimize(interleaved[2 * frames - 1]);
        return true;
    }
    std::string lastError() const override { return {}; }
};

void BM_QuorvelRender(benchmark::State& state)
{
    constexpr double kRate = 44100.0;
    constexpr std::uint32_t kBlock = 512;
    constexpr double kSeconds = 60.0;
    // Prefer the instrument of this build tree over any installed one.
    ::setenv("QUORVEL_COMPONENT_PATH", QUORVEL_COMPONENT_DIR, 0);

    const std::vector<float> sample = synthesiseDemoSample(kRate);
    std::vector<TimedMidiEvent> events;
    for (int i = 0; i < 6; ++i)
        appendNoteEvents(NoteSpec{0.5 * i, 48 + 5 * i, 100, kSeconds - 1.0 - 0.5 * i}, events);
    const EventSchedule schedule(events, kRate);
    LengthPolicy length;
    length.fixedFrames = EventSchedule::frameAt(kSeconds, kRate);
    DiscardingSink sink;

    std::unique_ptr<QuorvelInstance> instrument;
    for (auto _ : state) {
        state.PauseTiming();
        instrument = std::make_unique<QuorvelInstance>();
        if (!instrument->open() || !instrument->initialize(kRate, kBlock) ||
            !instrument->handOverSample(sample, "", LoopRange{0, std::uint32_t(sample.size() / 2)})) {
            state.SkipWithError(instrument->error().c_str());
            break;
        }
        PerformanceRenderer renderer(*instrument, schedule, kBlock);
        state.ResumeTiming();
        const RenderOutcome outcome = renderer.run(length, sink);
        if (!outcome.ok) {
            state.SkipWithError(outcome.error.c_str());
            break;
        }
    }
    instrument.reset();
    state.counters["realtime_factor"] =
        benchmark::Counter(kSeconds * double(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_QuorvelRender)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

} // namespace
