#pragma once

#include "audiofile/AudioFileReader.h"
#include "audiofile/AudioFileStatus.h"
#include "audiofile/SampleMemory.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quorvel {

// A whole sound file decoded to interleaved stereo 32-bit float frames at one rate.
struct DecodedAudio {
    AudioFileStatus status = AudioFileStatus::notOpen;
    std::string message;           // one line naming the file and the reason; "" on success
    double fileSampleRate = 0.0;   // the rate stored in the file (0 if it did not open)
    std::uint64_t fileFrames = 0;  // the file's own length in frames, before conversion
    std::vector<float> samples;    // left, right, left, right, ...
    std::uint64_t nonFiniteSamplesReplaced = 0;  // NaN or infinite samples that became 0

    bool ok() const { return status == AudioFileStatus::ok; }                 // CT
    std::uint64_t frameCount() const { return samples.size() / 2; }         // CT
};

// Opens `path` and decodes all of it at `targetRate` (see AudioFileReader). On a failure
// part way, `samples` keeps what was decoded before it. A file longer than the limit
// (by default what this machine can take, see SampleMemory.h) is refused before
// anything is decoded.                                                                 // CT
DecodedAudio decodeStereoFloat(const std::string& path, double targetRate,
                               std::uint64_t frameLimit = sampleFrameLimit());

} // namespace quorvel
