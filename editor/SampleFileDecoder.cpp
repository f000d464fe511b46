#include "editor/SampleFileDecoder.h"

#include "audiofile/AudioFileReader.h"
#include "audiofile/SampleMemory.h"

#include <cmath>
#include <new>

namespace quorvel {

std::string openFailureText(const std::string& path, DecodeKind kind)
{
    return (kind == DecodeKind::full ? "failed to load audio file :\n " : "failed to load audio file :\n") + path;
}

std::string lastPathComponent(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

DecodeOutcome decodeSampleFile(const std::string& path, DecodeKind kind,
                               const std::function<std::optional<double>()>& instrumentSampleRate)
{
    DecodeOutcome outcome;
    AudioFileReader reader;
    // A file at a rate of 0 does not open: its time scale is unknown, so there is no
    // length to size a buffer from.
    if (reader.open(path) != AudioFileStatus::ok) {
        outcome.readout = openFailureText(path, kind);
        return outcome;
    }
    outcome.fileSampleRate = reader.sampleRate();
    outcome.fileFrames = static_cast<std::uint32_t>(reader.frameCount());

    const std::optional<double> rate = instrumentSampleRate ? instrumentSampleRate() : std::nullopt;
    outcome.sampleRateFailed = !rate.has_value();
    outcome.sampleRate = rate.value_or(44100.0);

    // Room for the frames a conversion to a higher rate adds: a whole extra multiple of
    // the file's length per octave of ratio. More than a sample payload can carry (its
    // byte count is 32 bits) is refused before anything is allocated.
    const double ratio = std::floor(outcome.sampleRate / outcome.fileSampleRate);
    const double framesWanted = (ratio + 1.0) * double(outcome.fileFrames);
    // The frames the decode delivers must fit what this machine can hold of a sample.
    const double framesDelivered = double(outcome.fileFrames) * outcome.sampleRate / outcome.fileSampleRate;
    if (!(framesWanted <= double(AudioFileReader::kMaxStereoFrames)) ||
        !(framesDelivered <= double(sampleFrameLimit()))) {
        outcome.readout = openFailureText(path, kind);
        return outcome;
    }
    const auto capacityFrames = static_cast<std::uint64_t>(framesWanted);
    SampleBuffer buffer;
    buffer.capacity = capacityFrames * 2;
    // Not zeroed: only the decoded part is ever read, and an untouched tail costs no
    // memory.
    buffer.data.reset(new (std::nothrow) float[buffer.capacity == 0 ? 1 : buffer.capacity]);
    if (!buffer.data) {
        outcome.readout = openFailureText(path, kind);
        return outcome;
    }

    // A read error or frames beyond the capacity end the decode; what was read stays.
    std::uint64_t delivered = 0;
    reader.readStereoFloat(outcome.sampleRate, buffer.data.get(), capacityFrames, delivered);
    buffer.interleavedLength = static_cast<std::uint32_t>(delivered * 2);
    reader.close();

    outcome.completed = true;
    outcome.buffer = std::move(buffer);
    outcome.readout = lastPathComponent(path);
    return outcome;
}

} // namespace quorvel
