/*
 * Copies stereo input into two preallocated channel arrays, with state_ deciding who may touch
 * them: write() fills them on the way from idle through recording to ready, and take() claims a
 * ready take, interleaves it and sets the buffer idle again. Release stores to length_ and state_
 * publish the samples to a thread that reads them with acquire. allocate() replaces the arrays
 * without a guard, so neither write() nor take() may run during it.
 */
#include "host/common/CaptureBuffer.h"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace quorvel {

void CaptureBuffer::allocate(double rate, double seconds)
{
    if (!std::isfinite(seconds))
        seconds = kDefaultSeconds;
    seconds = std::clamp(seconds, kMinSeconds, kMaxSeconds);
    // A rate that is not finite and positive gives no room, and write() then never starts a take.
    // 44100 Hz for 1.5 s gives 66150 frames.
    const double frames = std::isfinite(rate) && rate > 0.0 ? std::ceil(rate * seconds) : 0.0;
    const auto n = std::size_t(std::min(frames, double(UINT32_MAX)));
    left_.assign(n, 0.0f);
    right_.assign(n, 0.0f);
    state_.store(kIdle, std::memory_order_release);
    length_.store(0, std::memory_order_release);
    peak_.store(0.0f, std::memory_order_relaxed);
    clipped_.store(false, std::memory_order_relaxed);
    wasOn_ = false;
    startWanted_ = false;
}

bool CaptureBuffer::write(bool on, const float* left, const float* right, std::uint32_t frames)
{
    const bool risingEdge = on && !wasOn_;
    wasOn_ = on;
    if (!on)
        startWanted_ = false;
    else if (risingEdge)
        startWanted_ = true;

    int state = state_.load(std::memory_order_acquire);
    // The cycle in which the switch goes off is not part of the take.
    if (state == kRecording && !on)
        return finish();
    if (state == kIdle && startWanted_ && capacity() > 0) {
        startWanted_ = false;
        length_.store(0, std::memory_order_relaxed);
        clipped_.store(false, std::memory_order_relaxed);
        state = kRecording;
        state_.store(kRecording, std::memory_order_release);
    }

    float peak = 0.0f;
    if (state != kRecording) {
        // The level still shows what comes in, so a player can set it before a take.
        for (std::uint32_t i = 0; i < frames; ++i)
            peak = std::max({peak, left != nullptr ? std::fabs(left[i]) : 0.0f,
                             right != nullptr ? std::fabs(right[i]) : 0.0f});
        peak_.store(peak, std::memory_order_relaxed);
        return false;
    }

    const std::uint32_t start = length_.load(std::memory_order_relaxed);
    // With room for 100 frames left, a cycle of 256 stores 100 and drops the rest, and finish()
    // then ends the take.
    const std::uint32_t n = std::min(frames, capacity() - start);
    bool clipped = false;
    for (std::uint32_t i = 0; i < n; ++i) {
        const float l = left != nullptr ? left[i] : 0.0f;
        const float r = right != nullptr ? right[i] : l;
        left_[start + i] = l;
        right_[start + i] = r;
        const float m = std::max(std::fabs(l), std::fabs(r));
        peak = std::max(peak, m);
        // Negated so that a NaN in m counts as clipped.
        clipped = clipped || !(m < kClipLevel);
    }
    peak_.store(peak, std::memory_order_relaxed);
    if (clipped)
        clipped_.store(true, std::memory_order_relaxed);
    // Stored after the samples, so a reader that sees the new length also sees the frames it
    // counts.
    length_.store(start + n, std::memory_order_release);
    // A take that fills the buffer ends there, and the next waits for the switch to
    // have been off.
    return start + n == capacity() ? finish() : false;
}

bool CaptureBuffer::finish()
{
    const bool any = length_.load(std::memory_order_relaxed) > 0;
    // A take without frames has nothing to hand over, so the buffer goes straight back to idle.
    state_.store(any ? kReady : kIdle, std::memory_order_release);
    return any;
}

bool CaptureBuffer::take(std::vector<float>& out)
{
    int expected = kReady;
    // Of two callers only one gets past this exchange, and write() leaves the arrays alone until
    // the state is idle again.
    if (!state_.compare_exchange_strong(expected, kTaking, std::memory_order_acq_rel))
        return false;
    const std::uint32_t frames = length_.load(std::memory_order_acquire);
    out.resize(2 * std::size_t(frames));
    for (std::uint32_t i = 0; i < frames; ++i) {
        out[2 * std::size_t(i)] = left_[i];
        out[2 * std::size_t(i) + 1] = right_[i];
    }
    state_.store(kIdle, std::memory_order_release);
    return true;
}

std::string captureName()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return std::string("capture:") + text;
}

bool isCapturePath(const std::string& path) { return path.rfind("capture:", 0) == 0; }

} // namespace quorvel
