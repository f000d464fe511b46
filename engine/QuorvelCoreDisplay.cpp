#include "QuorvelCore.h"

#include "engine/GrainEnvelopeCache.h"

#include <algorithm>
#include <cmath>

// The engine's grains as they stand after a block: a read of what it already holds,
// which changes nothing.

namespace quorvel {

float QuorvelCore::playbackPosition() const
{
    if (!regionPlayable())
        return 0.0f;
    return static_cast<float>(grainStartFor(readPosition_));
}

std::uint32_t QuorvelCore::grainPositions(GrainPosition* out, std::uint32_t capacity) const
{
    if (!regionPlayable())
        return 0;
    std::uint32_t count = 0;
    for (std::uint32_t i = 0; i < pendingCount_ && count < capacity; ++i) {
        const PendingGrain& g = pending_[i];
        // startOffset counts from the next block's first frame to the grain's first.
        const std::int64_t sounded = -g.startOffset;
        if (sounded < 0 || sounded >= std::int64_t{g.length})
            continue;
        const auto t = static_cast<std::uint32_t>(sounded);
        // A reversed grain sounds its frames last first.
        const std::uint32_t k = g.reversed ? g.length - 1 - t : t;
        const GrainSource& s = g.source;
        const float x = static_cast<float>(k) * s.rate + s.x0;
        float position = x;
        if (x >= 0.0f && x < 4294967296.0f) {
            // Wrapped as the read wraps it: an index past the region's last frame lands
            // in the loop.
            auto index = static_cast<std::uint32_t>(x);
            const float fraction = x - static_cast<float>(index);
            if (s.loopLength > 0 && index > s.loopStop - 1u)
                index = ((index % s.loopStop) % s.loopLength) + s.loopStart;
            position = static_cast<float>(index) + fraction;
        }
        // The envelope is read only while someone holds it: the grain itself, or the
        // engine playing the same one.
        const bool held = g.envelopeSlot != GrainEnvelopeCache::kNoSlot ||
                          (s.envelope == envelope_ && envelopeSlot_ != GrainEnvelopeCache::kNoSlot &&
                           g.length == grainLength_);
        const float phase = static_cast<float>(t) / static_cast<float>(g.length);
        const float hann = std::sin(3.14159265f * phase);
        GrainPosition& p = out[count++];
        p.start = s.x0;
        p.position = position;
        p.phase = phase;
        p.level = held && s.envelope != nullptr ? std::clamp(s.envelope[k], 0.0f, 1.0f) : hann * hann;
        p.reversed = g.reversed;
    }
    return count;
}

} // namespace quorvel
