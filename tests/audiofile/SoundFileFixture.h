#pragma once

#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace quorvel::test {

// The test's scratch folder and helpers that write sound files into it with libsndfile.
class SoundFileTest : public ::testing::Test {
protected:
    std::string pathFor(const std::string& name) const { return folder_.file(name); }

    // Writes interleaved float frames; libsndfile converts them to `format`.
    std::string writeFloats(const std::string& name, int format, int rate, int channels,
                            const std::vector<float>& interleaved) const;
    // Writes interleaved 16-bit frames unchanged.
    std::string writeShorts(const std::string& name, int format, int rate, int channels,
                            const std::vector<short>& interleaved) const;
    std::string writeText(const std::string& name, const std::string& text) const;

private:
    ScratchFolder folder_;
};

// Per channel: amplitude * sin(2 pi f n / rate + phase), interleaved.
struct Tone {
    double frequency;
    double amplitude;
};
std::vector<float> tones(const std::vector<Tone>& perChannel, double rate, std::size_t frames);

// Least-squares fit of a sine of known frequency to one channel of interleaved stereo
// frames [first, last): the amplitude found and the rms of what the sine leaves over.
struct SineFit {
    double amplitude;
    double residualRms;
};
SineFit fitSine(const std::vector<float>& stereo, int channel, double frequency, double rate,
                std::size_t first, std::size_t last);

} // namespace quorvel::test
