#pragma once

#include <cstdint>
#include <string>

namespace quorvel {

// How long a sample this machine can take. A sample is held twice while it is handed
// to the instrument (the decoded copy and the instrument's own, 8 bytes a frame each),
// so a decode is refused before it starts when that would need more than half of the
// memory the process may have (the machine's, or its control group's limit when that
// is lower), or more frames than one hand-over can carry.
//
// Without this a valid 20 KB file at 1 Hz asks for 441 million frames at 44.1 kHz and
// the kernel ends the process without a word.
inline constexpr std::uint64_t kSampleBytesPerFrameHandedOver = 16;

// The most frames a decoded sample may have here (computed once).           // CT
std::uint64_t sampleFrameLimit();

// "4058 s", "0.25 s": a frame count at a rate as the seconds a user thinks in. // CT
std::string secondsText(std::uint64_t frames, double rate);

} // namespace quorvel
