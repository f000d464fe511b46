#pragma once

// Records a stereo input into memory while a Capture switch is on, for the hosts that
// have an input (the standalone's JACK inputs, the LV2 plug-in's audio inputs). The
// buffer is made before audio runs; the audio thread only copies into it. A take ends
// when the switch goes off or the buffer is full; the control side then takes it as
// interleaved stereo (to hand it to the instrument as any sample) and the buffer is
// free for the next take.
//
// While a take waits to be taken, the switch turning on again is remembered and the
// next take starts as soon as the buffer is free and the switch still on; a take that
// fills the buffer does not start another until the switch has been off. So a switch
// toggled every cycle never holds anything up and never loses a buffer.
//
// The level read-outs (the last cycle's input peak, whether the take clipped) are
// atomics, read from any thread.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace quorvel {

class CaptureBuffer {
public:
    static constexpr double kMinSeconds = 1.0;
    static constexpr double kMaxSeconds = 60.0;
    static constexpr double kDefaultSeconds = 10.0;
    // A sample at or beyond full scale counts as clipped.
    static constexpr float kClipLevel = 1.0f;

    // Room for `seconds` (kept within 1 to 60) at `rate`; any take is dropped.     // OFF
    void allocate(double rate, double seconds);
    std::uint32_t capacity() const { return std::uint32_t(left_.size()); }        // CT RT

    // One cycle of input with the switch as it stands. Either input may be null
    // (silence; a mono source on the left alone plays on both sides). Answers true
    // in the cycle a take ends: it is ready for take().                            // RT
    bool write(bool on, const float* left, const float* right, std::uint32_t frames);

    bool recording() const { return state_.load(std::memory_order_acquire) == kRecording; }  // CT RT
    bool takeReady() const { return state_.load(std::memory_order_acquire) == kReady; }      // CT RT
    // Frames of the take under way or waiting.                                    // CT RT
    std::uint32_t recordedFrames() const { return length_.load(std::memory_order_acquire); }
    // The largest magnitude of the last cycle written.                           // CT RT
    float inputPeak() const { return peak_.load(std::memory_order_relaxed); }
    // Whether the take under way (or the last one) reached full scale.           // CT RT
    bool clipped() const { return clipped_.load(std::memory_order_relaxed); }

    // A waiting take as interleaved stereo, left first; the buffer is then free.
    // False, and `out` untouched, when no take waits.                            // CT
    bool take(std::vector<float>& out);

private:
    enum State : int { kIdle, kRecording, kReady, kTaking };
    // Ends the take under way: ready when it holds frames.                       // RT
    bool finish();

    std::vector<float> left_, right_;
    std::atomic<int> state_{kIdle};
    std::atomic<std::uint32_t> length_{0};
    std::atomic<float> peak_{0.0f};
    std::atomic<bool> clipped_{false};
    // audio thread only
    bool wasOn_ = false;
    bool startWanted_ = false;  // the switch went on while the buffer was not free
};

// The path a take is known by until it is saved: "capture:" and the local date and
// time it was taken, as in capture:2026-05-01T14:03:27.                       // CT
std::string captureName();
// Whether a sample path names a take that was never saved.                  // CT
bool isCapturePath(const std::string& path);

} // namespace quorvel
