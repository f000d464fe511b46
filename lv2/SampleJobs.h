#pragma once

// What the audio thread asks of the worker, and what the worker answers. Both travel
// through the host's worker ring as plain bytes: a fixed header, then the path's bytes
// (no terminator), or for an envelope job the two parameter values.

#include "plugin/QuorvelProperties.h"

#include <cstdint>

namespace quorvel::lv2 {

enum class JobKind : std::uint32_t {
    loadSample,     // decode `path`, hand it over with the whole file as loop
    setLoopStart,   // value: the new first frame
    setLoopEnd,     // value: the new end frame
    reapplyLoop,    // Reverse File changed: the instrument turns the sample round
    setEnvelope,    // value: the job's number; sets Grain Size and Envelope Type (EnvelopeJob)
    setMpe,         // value: 1 or 0, the MPE port
    takeCapture,    // a take has ended: it becomes the sample
    answerRecord,   // a restore changed the sample: answer with the record
};

struct JobHeader {
    JobKind kind = JobKind::loadSample;
    std::uint32_t value = 0;
    std::uint32_t pathBytes = 0;
};

// Grain Size and Envelope Type as the ports hold them: the worker sets both, so the
// instrument builds their envelope on the worker's thread. It answers nothing through
// the host: the job's number, stored once both are set, tells the audio thread.
struct EnvelopeJob {
    JobHeader header;  // kind setEnvelope, value the job's number, no path
    float grainSize = 0.0f;
    float envelopeType = 0.0f;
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
