#pragma once

#include "engine/GrainRead.h"

#include <cstdint>

namespace quorvel {

// The fade of one play region as it stands: where it fades and with which window.
// Cheap to copy, so a grain can keep the fade it started with; it stays valid while
// the LoopEdgeFade it came from does not rebuild its window (rebuildsWindow).
class EdgeFadeView {
public:
    bool operator==(const EdgeFadeView&) const = default;

    // data[i], faded; i < stop.                                              // RT
    float read(const float* data, std::uint32_t i) const
    {
        const std::uint32_t fromStart = i - start_;
        if (fromStart < headLength_)
            return data[i] * window_[fromStart];
        const std::uint32_t fromStop = stop_ - 1 - i;
        if (fromStop < tailLength_)
            return data[i] * window_[fromStop];
        return data[i];
    }

    // True when no index of [first, last] is faded.                          // RT
    bool untouched(std::uint32_t first, std::uint32_t last) const
    {
        const bool hitsHead = first < start_ + headLength_ && last >= start_;
        const bool hitsTail = tailLength_ > 0 && last >= stop_ - tailLength_ && first < stop_;
        return !hitsHead && !hitsTail;
    }

    // One past the last index of the unfaded stretch that holds i, or i itself when i
    // is faded. Past the region every index is unfaded.                      // RT
    std::uint64_t unfadedEnd(std::uint32_t i) const
    {
        if (i < start_)
            return start_;
        if (i - start_ < headLength_)
            return i;
        if (tailLength_ > 0 && i < stop_)
            return stop_ - 1 - i < tailLength_ ? i : stop_ - tailLength_;
        return std::uint64_t{1} << 32;
    }

    // The fade as the vector read applies it.                                // RT
    ReadFade readFade() const { return {window_, start_, stop_, headLength_, tailLength_}; }

    // Where a faded run whose first pair of samples is (i, i + 1) is best ended: past
    // the head fade when that pair touches it (unfaded frames read faster straight),
    // else at the region's end.                                              // RT
    std::uint32_t fadedRunLimit(std::uint32_t i) const
    {
        if (std::uint64_t{i} + 1 >= start_ && i < start_ + headLength_)
            return start_ + headLength_;
        return stop_;
    }

    // The same fade reading a copy of the window made into `window` (room for
    // LoopEdgeFade::kWholeRegionLimit floats), so that it stays valid whatever the fade
    // it came from does next.                                                // RT
    EdgeFadeView copiedInto(float* window) const
    {
        EdgeFadeView copy = *this;
        const std::uint32_t used = headLength_ > tailLength_ ? headLength_ : tailLength_;
        for (std::uint32_t i = 0; i < used; ++i)
            window[i] = window_[i];
        copy.window_ = window;
        return copy;
    }

private:
    friend class LoopEdgeFade;
    const float* window_ = nullptr;
    std::uint32_t start_ = 0;
    std::uint32_t stop_ = 0;
    std::uint32_t headLength_ = 0;
    std::uint32_t tailLength_ = 0;
};

// The fade at the edges of a play region, applied to the sample data as it is read.
//
// A region of at most 4000 frames is shaped as a whole by one periodic Hann window of
// its own length. A longer region fades in over its first 2000 frames and out over its
// last 2000 with the rising half of a 4000-point periodic Hann window; frames between
// the two fades, and frames outside the region, are read unchanged. A faded read gives
// exactly float(data[i] × w): the value a single in-place fade would have stored.
class LoopEdgeFade {
public:
    static constexpr std::uint32_t kWholeRegionLimit = 4000;
    static constexpr std::uint32_t kEdgeLength = 2000;

    LoopEdgeFade();                 // CT: allocates the window and builds the long regions' one
    ~LoopEdgeFade();                // CT
    LoopEdgeFade(const LoopEdgeFade&) = delete;
    LoopEdgeFade& operator=(const LoopEdgeFade&) = delete;

    // Follows the play region [start, stop), start < stop. The window is recomputed
    // only for a region of at most kWholeRegionLimit frames whose length differs from
    // the one it was built for, and on the way back to a longer region.       // RT
    void setRegion(std::uint32_t start, std::uint32_t stop);
    // True when setRegion(start, stop) would recompute the window, so that every view
    // taken before stops being valid.                                         // RT
    bool rebuildsWindow(std::uint32_t start, std::uint32_t stop) const { return shapeOf(start, stop) != windowShape_; }

    const EdgeFadeView& view() const { return view_; }                                                // RT
    float read(const float* data, std::uint32_t i) const { return view_.read(data, i); }            // RT
    bool untouched(std::uint32_t first, std::uint32_t last) const { return view_.untouched(first, last); } // RT
    std::uint64_t unfadedEnd(std::uint32_t i) const { return view_.unfadedEnd(i); }                 // RT

private:
    // The region length the window was built for, or kLongRegion for any longer one.
    static constexpr std::uint32_t kLongRegion = 0xffffffffu;
    static std::uint32_t shapeOf(std::uint32_t start, std::uint32_t stop)
    {
        const std::uint32_t length = stop - start;
        return length <= kWholeRegionLimit ? length : kLongRegion;
    }

    float* window_;
    std::uint32_t windowShape_ = kLongRegion;
    EdgeFadeView view_;
};

} // namespace quorvel
