#pragma once

#include <string>
#include <vector>

namespace quorvel {

// Writes interleaved stereo 32-bit floats as a WAV file of 32-bit float samples at
// `rate`, so that decoding it at that rate gives back the very same floats. Answers
// "" on success, otherwise one line naming the file and what went wrong (a partly
// written file is removed).                                                      // CT
std::string writeStereoFloatWav(const std::string& path, const std::vector<float>& interleaved, double rate);

} // namespace quorvel
