#pragma once

// Decoding a sound file for the editor: interleaved stereo 32-bit float at the
// instrument's sample rate, into one buffer sized from the file's length before the
// first frame is read. The main view owns the buffer, the waveform view draws from it
// and a full load hands it to the instrument.
//
// A decode either completes, and the caller takes the new buffer, or it leaves
// everything as it was and says why in the read-out text: a file that cannot be
// opened, one whose sample rate is 0, or one whose decoded length would not fit a
// buffer (more frames than a sample payload can carry, or no memory for them).
//
// Main-thread work: it reads the disk and allocates. // CT

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quorvel {

// The editor's decoded samples: left, right, left, right, ...
struct SampleBuffer {
    std::unique_ptr<float[]> data;
    std::uint32_t interleavedLength = 0;   // floats holding samples: twice the frame count
    std::uint64_t capacity = 0;            // floats allocated

    std::uint32_t frameCount() const { return interleavedLength / 2; }
};

enum class DecodeKind {
    full,         // chosen by the user: the samples go to the instrument afterwards
    displayOnly,  // the file the instrument reports: shown, never sent back
};

struct DecodeOutcome {
    bool completed = false;        // the buffer below holds the new samples
    std::string readout;           // the read-out text at the end of the decode
    bool sampleRateFailed = false; // the instrument did not tell its rate; 44100 was used
    double sampleRate = 0.0;       // the rate the file was decoded at (once it opened)
    double fileSampleRate = 0.0;
    std::uint32_t fileFrames = 0;  // the file's length, low 32 bits of its frame count
    SampleBuffer buffer;
};

// Texts the read-out shows.
std::string openFailureText(const std::string& path, DecodeKind kind);
// The instrument names a sample that did not load when its state was restored.
inline std::string sampleMissingText(const std::string& path) { return "sample missing :\n" + path; }
inline constexpr const char* kSampleRateFailureText = "failed to get the sample rate. \n auto set : 44100Hz";
// The file name: what follows the last '/'.
std::string lastPathComponent(const std::string& path);

// Decodes `path`. `instrumentSampleRate` is asked once the file has opened; nothing
// means the instrument could not tell, and 44100 Hz is used.
DecodeOutcome decodeSampleFile(const std::string& path, DecodeKind kind,
                               const std::function<std::optional<double>()>& instrumentSampleRate);

} // namespace quorvel
