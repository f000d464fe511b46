#pragma once

#include "platform/cf/AtomicFileWriter.h"

#include <cstddef>
#include <string>

struct sf_private_tag;

namespace quorvel {

// Writes stereo frames to a sound file whose type follows the extension of its path:
// .wav as 32-bit float, .flac and .aiff/.aif as 24-bit integers (clipped, never
// wrapped). The frames go through an AtomicFileWriter: a temporary file beside the
// destination, which takes its place only in commit(), so a run that fails or is
// abandoned leaves the destination as it was (a character device or a named pipe is
// written straight into). Main-thread work: it writes to disk.
class SoundFileWriter {
public:
    SoundFileWriter() = default;
    ~SoundFileWriter();  // CT: removes an uncommitted temporary file
    SoundFileWriter(const SoundFileWriter&) = delete;
    SoundFileWriter& operator=(const SoundFileWriter&) = delete;

    // False (see error()) when the extension is unknown or the temporary file cannot
    // be made, e.g. because the folder does not exist or is not writable.   // CT
    bool open(const std::string& path, int sampleRate);
    // Interleaved left/right frames.                                          // CT
    bool write(const float* interleaved, std::size_t frames);
    // Closes the file and moves it into place.                                // CT
    bool commit();
    // Closes and removes the temporary file.                                  // CT
    void abandon();

    const std::string& error() const { return error_; }                       // CT
    const std::string& temporaryPath() const { return temporaryPath_; }       // CT
    std::size_t framesWritten() const { return framesWritten_; }              // CT

    // The libsndfile format for a path's extension, 0 for an unknown one.     // CT
    static int formatForPath(const std::string& path);

private:
    bool fail(const std::string& what);

    sf_private_tag* file_ = nullptr;
    AtomicFileWriter output_;
    std::string path_;
    std::string temporaryPath_;
    std::string error_;
    std::size_t framesWritten_ = 0;
};

} // namespace quorvel
