#include "LoopEdgeFade.h"

#include "platform/dsp/Hann.h"

namespace quorvel {

LoopEdgeFade::LoopEdgeFade() : window_(new float[kWholeRegionLimit]()) {}

LoopEdgeFade::~LoopEdgeFade() { delete[] window_; }

void LoopEdgeFade::setRegion(std::uint32_t start, std::uint32_t stop)
{
    start_ = start;
    stop_ = stop;
    const std::uint32_t length = stop - start;
    if (length <= kWholeRegionLimit) {
        headLength_ = length;
        tailLength_ = 0;
    } else {
        headLength_ = kEdgeLength;
        tailLength_ = kEdgeLength;
    }
    if (length == windowLength_)
        return;
    windowLength_ = length;
    if (length <= kWholeRegionLimit)
        hannWindow(window_, length, HannExtent::Full);
    else
        hannWindow(window_, kWholeRegionLimit, HannExtent::FirstHalf);
}

} // namespace quorvel
