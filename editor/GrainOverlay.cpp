/*
 * Paints one snapshot over the waveform in two passes, voice lines first and grain bars second, so
 * the bars lie on top. Both passes turn a frame position into x with the same scale, area width
 * over sample frames. Nothing is kept between calls.
 */
#include "editor/GrainOverlay.h"

#include "platform/ui/BezierPath.h"
#include "platform/ui/Color.h"
#include "platform/ui/GraphicsContext.h"

#include <algorithm>
#include <cmath>

namespace quorvel::editor {

namespace {

// Warm for the left engine, cool for the right, both clear against the waveform's blue.
constexpr double kLeft[3] = {1.00, 0.70, 0.25};
constexpr double kRight[3] = {0.45, 0.95, 0.90};
constexpr double kGrainWidth = 4.0;

}

void drawGrains(ui::GraphicsContext& context, const ui::Rect& area, const QuorvelGrainDisplay& shot)
{
    // The scale below divides by this count, so zero has to leave first.
    if (shot.sampleFrames == 0)
        return;
    const double scale = area.width() / static_cast<double>(shot.sampleFrames);
    const double centre = area.minY() + area.height() * 0.5;
    const double half = area.height() * 0.5;

    const UInt32 voices = std::min(shot.voiceCount, QuorvelGrainDisplay::kMaxVoices);
    for (UInt32 v = 0; v < voices; ++v) {
        const double x = area.minX() + std::floor(shot.voices[v].playbackPosition * scale);
        const double level = std::clamp(static_cast<double>(shot.voices[v].level), 0.0, 1.0);
        context.fillRect(ui::Rect{x, area.minY(), 1.0, area.height()},
                         ui::Color::deviceRGB(0.95, 0.95, 1.0, 0.15 + 0.35 * level));
    }

    const UInt32 grains = std::min(shot.grainCount, QuorvelGrainDisplay::kMaxGrains);
    for (UInt32 g = 0; g < grains; ++g) {
        const QuorvelGrainDisplay::Grain& grain = shot.grains[g];
        if (!std::isfinite(grain.position))
            continue;
        const double level = std::isfinite(grain.level) ? std::clamp(static_cast<double>(grain.level), 0.0, 1.0) : 0.0;
        // A grain whose voice index is outside the drawn voices counts as full level, which also
        // keeps the lookup in range.
        const double voiceLevel =
            grain.voice < voices ? std::clamp(static_cast<double>(shot.voices[grain.voice].level), 0.0, 1.0) : 1.0;
        const double x = area.minX() + grain.position * scale - kGrainWidth * 0.5;
        // Level 0 still gives 0.3 of the half height, and level 1 gives 0.95, just short of the
        // edge.
        const double height = half * (0.3 + 0.65 * level);
        const bool left = grain.channel == 0;
        const ui::Rect bar = left ? ui::Rect{x, centre, kGrainWidth, height}
                                  : ui::Rect{x, centre - height, kGrainWidth, height};
        const double* c = left ? kLeft : kRight;
        // Runs from 0.45 * 0.6 = 0.27 with both levels at 0 to 1.0 with both at 1.
        const double alpha = (0.45 + 0.55 * level) * (0.6 + 0.4 * voiceLevel);
        context.fill(ui::BezierPath::roundedRect(bar, 1.5, 1.5), ui::Color::deviceRGB(c[0], c[1], c[2], alpha));
    }
}

}
