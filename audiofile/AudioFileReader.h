#pragma once

#include "audiofile/AudioFileStatus.h"

#include <cstdint>
#include <string>
#include <vector>

struct sf_private_tag;

namespace quorvel {

// Decodes one sound file (anything the installed libsndfile reads: WAV, AIFF, FLAC,
// Ogg Vorbis, Opus, MP3, ...) into interleaved stereo 32-bit float frames at a rate
// the caller asks for. Mono is copied to both channels; of more than two channels the
// first two are kept. The file is read and converted in blocks, so a long file is
// never held twice: the caller either hands over a destination or receives one buffer
// of the final size.
//
// A file that already is stereo at the requested rate is not converted and, if it is
// stored as 32-bit float, arrives bit for bit, values beyond +-1 and denormals
// included. Integer formats arrive scaled to +-1 (a 16-bit sample s becomes s / 32768).
// Samples that are not finite numbers arrive as 0.
//
// Failures answer a non-zero status and keep a one-line message naming the file and
// the reason, e.g. "Could not open '/a/b.txt': not a sound file (...)."
//
// Paths are UTF-8 byte strings passed to the system unchanged. Decoding is main-thread
// work: it reads the disk and allocates.
class AudioFileReader {
public:
    // The most frames one decode delivers by default: the largest interleaved stereo
    // float buffer whose size in bytes still fits an unsigned 32-bit count, which is
    // how sample data travel to the instrument.
    static constexpr std::uint64_t kMaxStereoFrames = 0xFFFFFFFFull / 8;

    AudioFileReader() = default;
    ~AudioFileReader();                                       // CT
    AudioFileReader(const AudioFileReader&) = delete;
    AudioFileReader& operator=(const AudioFileReader&) = delete;

    // Opens the file at `path`, closing any file held before.                        // CT
    AudioFileStatus open(const std::string& path);
    void close();                                             // CT
    bool isOpen() const { return file_ != nullptr; }          // CT

    // The path given to the last open, and the message of the last failure ("" after
    // a success).
    const std::string& path() const { return path_; }         // CT
    const std::string& message() const { return message_; }   // CT

    // The open file's own properties (0 while no file is open).
    double sampleRate() const { return sampleRate_; }         // CT
    std::uint64_t frameCount() const { return frameCount_; }  // CT
    int channelCount() const { return channels_; }            // CT
    // Samples of the last decode that were NaN or infinite and arrived as 0; a decode
    // that replaced any says so once on stderr, naming the file.                      // CT
    std::uint64_t nonFiniteSamplesReplaced() const { return nonFiniteReplaced_; }

    // The most frames readStereoFloat can deliver at `targetRate`: the file's frame
    // count when no conversion is needed, otherwise one more than the converted length
    // rounded up. Sizing a destination with it never cuts a file whose length the
    // header states truly. 0 for a rate that is not positive.                          // CT
    std::uint64_t stereoFrameCapacity(double targetRate) const;

    // Decodes the whole file from its start into `dest`, which holds room for
    // `capacityFrames` stereo frames (2 floats each). `framesDelivered` receives the
    // number of frames written. If the file yields more frames than fit, the frames that
    // fit are kept and the answer is tooLong; a read or conversion error keeps what was
    // decoded before it and answers decodeFailed.                                        // CT
    AudioFileStatus readStereoFloat(double targetRate, float* dest,
                                    std::uint64_t capacityFrames,
                                    std::uint64_t& framesDelivered);

    // Decodes the whole file into `out` (interleaved, out.size() / 2 frames), replacing
    // its contents. The old buffer is released before the new one is allocated. A file
    // whose header states its length truly gets one allocation of that length; a header
    // the file's size cannot back (damaged, or a truncated download) is trusted only that
    // far, and the buffer grows as frames actually arrive. A file whose header promises
    // more than `frameLimit` frames answers tooLong before anything is read.            // CT
    AudioFileStatus readStereoFloat(double targetRate, std::vector<float>& out,
                                    std::uint64_t frameLimit = kMaxStereoFrames);

private:
    struct Sink;

    AudioFileStatus fail(AudioFileStatus status, const std::string& verb,
                         const std::string& reason);
    AudioFileStatus decode(double targetRate, Sink& sink);
    bool rewind();

    sf_private_tag* file_ = nullptr;
    int fd_ = -1;
    bool atStart_ = true;
    std::string path_;
    std::string message_;
    double sampleRate_ = 0.0;
    std::uint64_t frameCount_ = 0;
    int channels_ = 0;
    std::uint64_t fileBytes_ = 0;
    std::uint64_t nonFiniteReplaced_ = 0;
};

} // namespace quorvel
