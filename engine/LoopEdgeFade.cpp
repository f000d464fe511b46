#include "LoopEdgeFade.h"

#include "dsp/Hann.h"

namespace quorvel {

// Every region longer than kWholeRegionLimit fades with the same window, so it is built
// here, on the control thread, and a render only ever builds the window of a short region.
LoopEdgeFade::LoopEdgeFade() : window_(new float[kWholeRegionLimit]())
{
    hannWindow(window_, kWholeRegionLimit, HannExtent::FirstHalf);
    view_.window_ = window_;
}

LoopEdgeFade::~LoopEdgeFade() { delete[] window_; }

void LoopEdgeFade::setRegion(std::uint32_t start, std::uint32_t stop)
{
    const std::uint32_t length = stop - start;
    const std::uint32_t shape = shapeOf(start, stop);
    const bool whole = shape != kLongRegion;
    view_.start_ = start;
    view_.stop_ = stop;
    view_.headLength_ = whole ? length : kEdgeLength;
    view_.tailLength_ = whole ? 0 : kEdgeLength;
    if (shape == windowShape_)
        return;
    windowShape_ = shape;
    if (whole)
        hannWindow(window_, length, HannExtent::Full);
    else
        hannWindow(window_, kWholeRegionLimit, HannExtent::FirstHalf);
}

} // namespace quorvel
