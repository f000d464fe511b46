// The waveform view's reduction and outline, swept over the sample length: one pair
// of floats is read per column, so the cost should not grow with the file.

#include "editor/WaveView.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

void BM_WaveViewNewBuffer(benchmark::State& state)
{
    const auto length = static_cast<std::uint32_t>(state.range(0));
    std::vector<float> samples(length);
    for (std::uint32_t i = 0; i < length; ++i)
        samples[i] = static_cast<float>(std::sin(0.01 * i));
    quorvel::editor::WaveView view(quorvel::ui::Rect{});
    for (auto _ : state) {
        view.getDataForDrawing(samples.data(), length);
        benchmark::DoNotOptimize(view.outline().elementCount());
    }
}
BENCHMARK(BM_WaveViewNewBuffer)->RangeMultiplier(16)->Range(1 << 12, 1 << 24);

}
