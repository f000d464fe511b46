#pragma once

#include <vector>

namespace quorvel {

// The sample the built-in demo plays, synthesised instead of read from a file: a few
// seconds of a detuned minor-seventh chord of band-limited saws, swept through a
// resonant formant filter, with a breath of noise that swells and fades. Rich in
// partials and changing all the time, so every grain catches a different colour.
// The same rate always gives the same samples (no clock, no global random state).
inline constexpr double kDemoSampleSeconds = 4.0;

// Interleaved stereo frames (left, right, ...) at `rate`, peak 0.7.              // CT
std::vector<float> synthesiseDemoSample(double rate);

} // namespace quorvel
