/*
 * Runs a short-lived AudioFileReader through open and then a full decode, copying what it learned
 * into a result that outlives it.
 */
#include "audiofile/DecodedAudio.h"

namespace quorvel {

DecodedAudio decodeStereoFloat(const std::string& path, double targetRate, std::uint64_t frameLimit)
{
    DecodedAudio result;
    AudioFileReader reader;
    result.status = reader.open(path);
    if (result.status == AudioFileStatus::ok) {
        result.fileSampleRate = reader.sampleRate();
        result.fileFrames = reader.frameCount();
        result.status = reader.readStereoFloat(targetRate, result.samples, frameLimit);
        result.nonFiniteSamplesReplaced = reader.nonFiniteSamplesReplaced();
    }
    // Copied on both paths, so a failed open keeps its reason too.
    result.message = reader.message();
    return result;
}

} // namespace quorvel
