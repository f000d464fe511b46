#pragma once

// The instrument opened in-process through the instance API, as a host opens it,
// initialised for stereo at 44.1 kHz in slices of at most kMaxFrames. One instance
// serves every input of a fuzzing run (opening one per input would spend the run on
// construction); prepare() brings it back to the same starting point each time.

#include "platform/au/AudioComponent.h"
#include "platform/au/AUIOElement.h"

#include <cstdint>
#include <vector>

namespace quorvel::fuzz {

class FuzzInstrument {
public:
    static constexpr std::uint32_t kMaxFrames = 512;

    // The process's instance, prepared for a new input.
    static FuzzInstrument& prepared();

    FuzzInstrument();  // aborts if the instrument cannot be opened: nothing to fuzz then
    ~FuzzInstrument();

    // Every voice silent, every controller and parameter as at construction, and the
    // standard sample loaded.
    void prepare();
    FuzzInstrument(const FuzzInstrument&) = delete;
    FuzzInstrument& operator=(const FuzzInstrument&) = delete;

    AudioUnit unit() const { return unit_; }

    // A short stereo sample handed over with its loop bounds, as the editor does.
    void handOverSample(std::uint32_t frames = 2048);
    // Sample data from elsewhere, as a set of the audio-data property with any payload
    // (the data a host sends is its own to vouch for: non-finite or enormous samples
    // may sound as such, so they lift the finiteness check until the next sample).
    OSStatus setAudioData(const void* payload, UInt32 bytes);
    // One slice; aborts on a non-finite sample while the sample data is sound.
    // Answers the render's status.
    OSStatus render(std::uint32_t frames);

private:
    AudioUnit unit_ = nullptr;
    double sampleTime_ = 0.0;
    bool soundSample_ = true;
    std::vector<float> left_, right_;
    std::vector<unsigned char> bufferList_;
};

} // namespace quorvel::fuzz
