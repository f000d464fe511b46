/*
 * Redraws one text line in place with a carriage return, skipping updates that leave the tenth of
 * a percent unchanged, until finish() or the destructor ends the line.
 */
#include "host/render/ProgressBar.h"

#include <algorithm>
#include <string>
#include <unistd.h>

namespace quorvel {

ProgressBar::ProgressBar(std::FILE* stream, bool enabled, double rate)
    : stream_(stream), enabled_(enabled), rate_(rate)
{
}

ProgressBar::~ProgressBar() { finish(); }

bool ProgressBar::isTerminal(std::FILE* stream) { return ::isatty(::fileno(stream)) == 1; }

void ProgressBar::update(std::uint64_t done, std::uint64_t expected)
{
    if (!enabled_ || expected == 0)
        return;
    const double fraction = std::min(1.0, double(done) / double(expected));
    // Counts steps of 0.1%: 300 of 900 frames gives 333. The initial shownTenths_ of -1 lets even
    // 0 draw.
    const int tenths = int(fraction * 1000.0);
    if (tenths == shownTenths_)
        return;
    shownTenths_ = tenths;
    constexpr int kWidth = 32;
    const int filled = int(fraction * kWidth);
    const std::string bar = std::string(std::size_t(filled), '#') + std::string(std::size_t(kWidth - filled), '.');
    std::fprintf(stream_, "\rrendering [%s] %5.1f%%  %.1f s", bar.c_str(), fraction * 100.0, double(done) / rate_);
    std::fflush(stream_);
    drawn_ = true;
}

void ProgressBar::finish()
{
    // Clearing drawn_ makes a second call, such as the destructor's, print no further newline.
    if (drawn_) {
        std::fputc('\n', stream_);
        std::fflush(stream_);
        drawn_ = false;
    }
}

} // namespace quorvel
