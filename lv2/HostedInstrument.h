#pragma once

// The Quorvel instrument as the LV2 plug-in hosts it: the Quorvel.component inside the
// LV2 bundle, found through the component registry and driven through the instance
// API only, exactly as any other host drives it.
//
// Control calls (sample hand-over, loop bounds) come from the worker and from state
// restore, which may run on different threads; they are serialised by a mutex that the
// render thread never takes. Render, MIDI and parameter calls are the instance API's
// real-time calls.

#include "platform/au/AudioBufferListStorage.h"
#include "platform/au/AudioUnitTypes.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace quorvel::lv2 {

class HostedInstrument {
public:
    HostedInstrument() = default;
    ~HostedInstrument();  // OFF: uninitialises and disposes
    HostedInstrument(const HostedInstrument&) = delete;
    HostedInstrument& operator=(const HostedInstrument&) = delete;

    // Opens the instrument of the bundle at `lv2BundlePath` and initialises it for
    // stereo output at `rate` in slices of at most `maxFrames`. False, with the reason
    // in error(), when it cannot.                                            // OFF
    bool open(const std::string& lv2BundlePath, double rate, std::uint32_t maxFrames);
    const std::string& error() const { return error_; }                      // CT

    std::uint32_t maxFrames() const { return maxFrames_; }                   // CT RT

    // The editor's hand-over: audio data, path, path length, loop bounds.    // CT
    bool takeSample(const std::vector<float>& interleaved, const std::string& path, std::uint32_t loopStart,
                    std::uint32_t loopStop);
    // Loop bounds alone; the instrument also picks the sample's direction by
    // Reverse File now.                                                       // CT
    bool setLoopBounds(std::uint32_t loopStart, std::uint32_t loopStop);

    void reset();                                                            // OFF

    void setParameter(AudioUnitParameterID id, AudioUnitParameterValue value);  // RT
    void midi(std::uint8_t status, std::uint8_t data1, std::uint8_t data2);     // RT
    // Renders `frames` (at most maxFrames()) into the two channels.             // RT
    void render(std::uint64_t sampleTime, std::uint32_t frames, float* left, float* right);

private:
    bool fail(const std::string& what, OSStatus status);
    bool setCustomProperty(AudioUnitPropertyID id, const void* data, UInt32 size);

    AudioUnit unit_ = nullptr;
    bool initialized_ = false;
    std::uint32_t maxFrames_ = 0;
    std::string error_;
    std::mutex controlMutex_;
    AudioBufferListStorage buffers_{2};
};

} // namespace quorvel::lv2
