#pragma once

#include <string>
#include <vector>

namespace quorvel::test {

struct SoundFile {
    int format = 0;
    int rate = 0;
    int channels = 0;
    std::vector<float> samples;  // interleaved

    std::size_t frames() const { return channels > 0 ? samples.size() / std::size_t(channels) : 0; }
};

// Reads a whole sound file as floats; channels 0 when it cannot be opened.
SoundFile readSoundFile(const std::string& path);

// Writes interleaved stereo 32-bit float WAV frames as they stand.
void writeStereoFloatWav(const std::string& path, int rate, const std::vector<float>& interleaved);

// The bytes of a file.
std::string fileBytes(const std::string& path);

// A deterministic stereo test signal with values a float WAV must carry unchanged:
// beyond full scale, negative zero and subnormals among ordinary values.
std::vector<float> awkwardStereoSamples(std::size_t frames);

} // namespace quorvel::test
