/*
 * Reduces a render to a small table of level figures, writes it as text, reads it back and
 * compares two such tables. of() builds the table from samples, text() and parse() are the two
 * directions of the stored form, and compareFingerprints() takes a stored table and a fresh one.
 * The code relies on one shape throughout: one row per window, the last window possibly shorter,
 * and one entry per channel in each row. parse() therefore checks the shape of what it reads,
 * because the comparison indexes both tables without checking again.
 */
#include "Fingerprint.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace qtest {

// The first channel sets the frame count, so every other channel needs at least as many samples.
// The window must be above zero, because the loop advances by it. No channels or no frames give an
// empty table.
Fingerprint Fingerprint::of(const std::vector<std::vector<float>>& channels, std::size_t window)
{
    Fingerprint f;
    f.channels = channels.size();
    f.frames = channels.empty() ? 0 : channels[0].size();
    f.window = window;
    for (std::size_t begin = 0; begin < f.frames; begin += window) {
        const std::size_t end = std::min(f.frames, begin + window);
        std::vector<WindowFigures> row;
        for (const std::vector<float>& samples : channels) {
            double sum = 0.0;
            double peak = 0.0;
            for (std::size_t i = begin; i < end; ++i) {
                const double x = samples[i];
                sum += x * x;
                peak = std::max(peak, std::fabs(x));
            }
            // Divides by the frames really in the window, so a short last window is not made to
            // look quieter. The loop condition keeps this length above zero.
            row.push_back({std::sqrt(sum / double(end - begin)), peak});
        }
        f.figures.push_back(std::move(row));
    }
    return f;
}

// Squaring a window's RMS and multiplying by its length gives back its sum of squares, so the
// result matches one taken over the samples directly.
double Fingerprint::overallRms() const
{
    if (frames == 0 || channels == 0)
        return 0.0;
    double sum = 0.0;
    for (std::size_t w = 0; w < figures.size(); ++w) {
        // With 1000 frames and windows of 441, window 2 starts at frame 882 and weighs only 118.
        const double length = double(std::min(window, frames - w * window));
        for (const WindowFigures& c : figures[w])
            sum += c.rms * c.rms * length;
    }
    return std::sqrt(sum / double(frames * channels));
}

std::string Fingerprint::text(const std::string& title) const
{
    std::string s = "# " + title + "\n# Rewrite with QUORVEL_UPDATE_GOLDEN=1 (see tests/golden/README.md).\n";
    char line[64];
    std::snprintf(line, sizeof line, "frames %zu channels %zu window %zu\n", frames, channels, window);
    s += line;
    s += "# per window: rms and peak of each channel in turn\n";
    for (const std::vector<WindowFigures>& row : figures) {
        for (std::size_t c = 0; c < row.size(); ++c) {
            std::snprintf(line, sizeof line, "%s%.9g %.9g", c == 0 ? "" : " ", row[c].rms, row[c].peak);
            s += line;
        }
        s += '\n';
    }
    return s;
}

std::optional<Fingerprint> Fingerprint::parse(const std::string& text, std::string& error)
{
    std::istringstream in(text);
    std::string line;
    Fingerprint f;
    bool header = false;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        if (!header) {
            std::string a, b, c;
            // A zero window is refused here because the window count below divides by it.
            if (!(fields >> a >> f.frames >> b >> f.channels >> c >> f.window) || a != "frames" || b != "channels" ||
                c != "window" || f.window == 0) {
                error = "the first line is not 'frames N channels N window N': " + line;
                return std::nullopt;
            }
            header = true;
            continue;
        }
        // The row is sized from the header, so a line with too few figures fails instead of
        // leaving zeros behind.
        std::vector<WindowFigures> row(f.channels);
        for (WindowFigures& w : row) {
            if (!(fields >> w.rms >> w.peak)) {
                error = "window " + std::to_string(f.figures.size()) + " has fewer than " +
                        std::to_string(2 * f.channels) + " figures: " + line;
                return std::nullopt;
            }
        }
        f.figures.push_back(std::move(row));
    }
    if (!header) {
        error = "no 'frames N channels N window N' line";
        return std::nullopt;
    }
    // Rounds up so that a partial last window counts: 1000 frames in windows of 441 give 1440 /
    // 441 = 3.
    const std::size_t windows = (f.frames + f.window - 1) / f.window;
    if (f.figures.size() != windows) {
        error = std::to_string(f.figures.size()) + " windows listed where " + std::to_string(f.frames) +
                " frames make " + std::to_string(windows);
        return std::nullopt;
    }
    return f;
}

std::optional<std::string> compareFingerprints(const Fingerprint& expected, const Fingerprint& actual, double rate,
                                               double tolerance)
{
    std::ostringstream why;
    // Figures are compared only when the shapes agree; otherwise equal indices would stand for
    // different stretches of sound, or for none.
    if (expected.frames != actual.frames || expected.channels != actual.channels ||
        expected.window != actual.window) {
        why << "expected " << expected.frames << " frames, " << expected.channels << " channels, windows of "
            << expected.window << "; rendered " << actual.frames << ", " << actual.channels << ", "
            << actual.window;
        return why.str();
    }

    bool failed = false;
    double worst = 0.0;
    std::size_t worstWindow = 0;
    why.precision(9);
    for (std::size_t w = 0; w < expected.figures.size(); ++w) {
        for (std::size_t c = 0; c < expected.channels; ++c) {
            const WindowFigures& e = expected.figures[w][c];
            const WindowFigures& a = actual.figures[w][c];
            struct Figure {
                const char* name;
                double want;
                double got;
            };
            for (const auto& [name, want, got] : {Figure{"rms", e.rms, a.rms}, Figure{"peak", e.peak, a.peak}}) {
                const double deviation = std::fabs(got - want);
                if (!(deviation <= worst)) {
                    worst = deviation;
                    worstWindow = w;
                }
                // Written as a negated <= so that a NaN deviation, for which every comparison is
                // false, counts as a failure. Only the first failure is described, but the loop
                // runs on to find the largest deviation.
                if (!failed && !(deviation <= tolerance)) {
                    failed = true;
                    // Window 30 of 441 frames at 44100 Hz is reported as 13230 / 44100 * 1000 =
                    // 300 ms.
                    why << "window " << w << " (" << double(w * expected.window) / rate * 1000.0 << " ms), channel "
                        << c << ", " << name << ": expected " << want << ", rendered " << got << " (tolerance "
                        << tolerance << ")";
                }
            }
        }
    }
    if (!failed)
        return std::nullopt;
    why << "; the largest deviation is " << worst << " = " << worst / tolerance << " x tolerance, in window "
        << worstWindow;
    return why.str();
}

} // namespace qtest
