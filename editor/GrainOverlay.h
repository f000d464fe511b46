#pragma once

// The grains sounding in the instrument drawn over the waveform: each grain a short
// bar at the frame it reads, above the centre line for the left engine and below it
// for the right, brighter and taller as its envelope opens; each voice's playback
// position a faint line across the whole height. Main thread only. // CT

#include "platform/ui/Geometry.h"
#include "plugin/QuorvelGrainDisplay.h"

namespace quorvel::ui {
class GraphicsContext;
}

namespace quorvel::editor {

// Draws `shot` into `area` (the waveform view's bounds), whose width stands for the
// snapshot's whole sample. Nothing without a sample.
void drawGrains(ui::GraphicsContext& context, const ui::Rect& area, const QuorvelGrainDisplay& shot);

}
