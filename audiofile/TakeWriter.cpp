/*
 * Stores a take through libsndfile, keeping the first error met and deleting the file if there was
 * one.
 */
#include "audiofile/TakeWriter.h"

#include <sndfile.h>

#include <cmath>
#include <cstdio>

namespace quorvel {

std::string writeStereoFloatWav(const std::string& path, const std::vector<float>& interleaved, double rate)
{
    // Checked before lround, so the int cast below cannot overflow and the stored rate is at least
    // 1.
    if (!std::isfinite(rate) || rate < 1.0 || rate > 2147483647.0)
        return "'" + path + "' was not written: the sample rate " + std::to_string(rate) + " cannot be stored";
    SF_INFO info{};
    info.samplerate = int(std::lround(rate));
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr)
        return "'" + path + "' could not be written: " + sf_strerror(nullptr);
    // Counts left/right pairs; an odd last float is left out.
    const auto frames = sf_count_t(interleaved.size() / 2);
    const sf_count_t written = sf_writef_float(file, interleaved.data(), frames);
    std::string error;
    if (written != frames)
        error = "'" + path + "' could not be written whole: " + sf_strerror(file);
    // The close runs even after a short write, whose text was taken earlier because sf_close frees
    // the handle.
    if (sf_close(file) != 0 && error.empty())
        error = "'" + path + "' could not be finished; check the free space on its disk";
    if (!error.empty())
        std::remove(path.c_str());
    return error;
}

} // namespace quorvel
