#pragma once

// A compact, tolerant record of a render: for every 10 ms window and every channel the
// RMS and the peak absolute value, plus the frame count. Exact sample comparisons do
// not survive a move to another CPU (FFTW and libm choose SSE2, AVX or FMA code paths
// whose results differ in the last bit); these figures do, and still move visibly
// when the sound changes.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace qtest {

struct WindowFigures {
    double rms = 0.0;
    double peak = 0.0;
};

struct Fingerprint {
    std::size_t frames = 0;
    std::size_t channels = 0;
    std::size_t window = 0;                      // frames per window; the last may be shorter
    std::vector<std::vector<WindowFigures>> figures;  // [window][channel]

    // Non-interleaved channels of equal length, cut into windows of `window` frames.
    static Fingerprint of(const std::vector<std::vector<float>>& channels, std::size_t window);

    // RMS over every sample of every channel.
    double overallRms() const;

    // The text form, figures with 9 significant digits.
    std::string text(const std::string& title) const;
    // Parses text(); an empty result with `error` set names what is malformed.
    static std::optional<Fingerprint> parse(const std::string& text, std::string& error);
};

// Compares `actual` with `expected`, allowing each figure to differ by `tolerance`
// (absolute). Returns nothing when they agree, else a description of the first
// disagreement: window index, time, channel, figure, both values, and the largest
// deviation found anywhere.
std::optional<std::string> compareFingerprints(const Fingerprint& expected, const Fingerprint& actual,
                                               double rate, double tolerance);

} // namespace qtest
