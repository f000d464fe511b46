#pragma once

// What the audio thread asks of the worker, and what the worker answers. Both travel
// through the host's worker ring as plain bytes: a fixed header, then the path's bytes
// (no terminator).

#include "plugin/QuorvelProperties.h"

#include <cstdint>

namespace quorvel::lv2 {

enum class JobKind : std::uint32_t {
    loadSample,     // decode `path`, hand it over with the whole file as loop
    setLoopStart,   // value: the new first frame
    setLoopEnd,     // value: the new end frame
    reapplyLoop,    // Reverse File changed: the instrument turns the sample round
    setOfflineRender,  // value: 1 while the host freewheels, 0 when it plays live again
    setMpe,         // value: 1 or 0, the MPE port
    takeCapture,    // a take has ended: it becomes the sample
    answerRecord,   // a restore changed the sample: answer with the record
    setRenderWorkers,  // value: the instrument's worker threads, from the Render Workers port
};

struct JobHeader {
    JobKind kind = JobKind::loadSample;
    std::uint32_t value = 0;
    std::uint32_t pathBytes = 0;
};

// The sample and the loop as the instrument holds them after a job.
struct SampleAnnouncement {
    std::uint32_t loaded = 0;      // 1 when the instrument holds sample data
    std::uint32_t frames = 0;
    std::uint32_t loopStart = 0;
    std::uint32_t loopStop = 0;
    std::uint32_t pathBytes = 0;  // followed by the path
};

// The longest path the plug-in passes on: what the instrument keeps.
inline constexpr std::uint32_t kMaxPathBytes = kMaxFilePathBytes;

} // namespace quorvel::lv2
