/*
 * Reads and writes sound files through libsndfile for the tests, and supplies raw file bytes and a
 * repeatable test signal. Samples are interleaved throughout, while libsndfile counts in frames,
 * so the helpers convert between the two.
 */
#include "SoundFiles.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <fstream>
#include <sstream>

namespace quorvel::test {

SoundFile readSoundFile(const std::string& path)
{
    SF_INFO info{};
    // When reading, info starts zeroed and sf_open fills it in.
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    SoundFile file;
    if (f == nullptr)
        return file;
    file.format = info.format;
    file.rate = info.samplerate;
    file.channels = info.channels;
    file.samples.resize(std::size_t(info.frames * info.channels));
    EXPECT_EQ(sf_readf_float(f, file.samples.data(), info.frames), info.frames);
    sf_close(f);
    return file;
}

void writeStereoFloatWav(const std::string& path, int rate, const std::vector<float>& interleaved)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << path;
    // Ten floats make five frames.
    ASSERT_EQ(sf_writef_float(f, interleaved.data(), sf_count_t(interleaved.size() / 2)),
              sf_count_t(interleaved.size() / 2));
    sf_close(f);
}

std::string fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<float> awkwardStereoSamples(std::size_t frames)
{
    std::vector<float> s(frames * 2);
    // The remainder keeps the sine's argument below about 100, and the factor 1.25 takes some
    // values past full scale.
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = float(std::sin(0.001 * double(i * i % 100003)) * 1.25);
    // Index 5 is the right sample of the third frame, so shorter signals go without the special
    // values.
    if (s.size() >= 6) {
        s[0] = -0.0f;
        s[2] = 1e-40f;
        s[5] = -3.5f;
    }
    return s;
}

} // namespace quorvel::test
