/*
 * Bounds a decode by the smaller of physical memory and the control group's limit, and words frame
 * counts as seconds for messages.
 */
#include "audiofile/SampleMemory.h"

#include "audiofile/AudioFileReader.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <unistd.h>

namespace quorvel {

namespace {

// cgroup v2: a container's or a service's limit ("max" when there is none).
std::uint64_t controlGroupLimit()
{
    std::ifstream in("/sys/fs/cgroup/memory.max");
    std::uint64_t bytes = 0;
    // Extraction fails on "max" and on a file that did not open, so both end as no limit.
    if (in >> bytes && bytes > 0)
        return bytes;
    return UINT64_MAX;
}

std::uint64_t physicalMemory()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return UINT64_MAX;
    return std::uint64_t(pages) * std::uint64_t(pageSize);
}

} // namespace

std::uint64_t sampleFrameLimit()
{
    static const std::uint64_t limit = [] {
        const std::uint64_t memory = std::min(physicalMemory(), controlGroupLimit());
        // With 8 GiB: 8589934592 / 2 / 16 = 268435456 frames, below the hand-over cap of
        // 536870911.
        return std::min(AudioFileReader::kMaxStereoFrames, memory / 2 / kSampleBytesPerFrameHandedOver);
    }();
    return limit;
}

std::string secondsText(std::uint64_t frames, double rate)
{
    const double seconds = rate > 0.0 ? double(frames) / rate : 0.0;
    char text[64];
    std::snprintf(text, sizeof text, seconds >= 10.0 ? "%.0f s" : "%.3g s", seconds);
    return text;
}

} // namespace quorvel
