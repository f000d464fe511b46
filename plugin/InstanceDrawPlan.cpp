/*
 * Gathers the draw state of each engine with data in render order, marks the one that asks, and
 * hands the list to the reckoning function, which works out the answer. beginSlice has to come
 * first, because its start time tells which voices have already reached this slice. One doubtful
 * voice makes the whole answer kUnknown.
 */
#include "plugin/InstanceDrawPlan.h"

#include "plugin/TestNote.h"
#include "platform/au/AUInstrumentBase.h"

#include <array>

namespace quorvel {

void InstanceDrawPlan::beginSlice(std::uint32_t frames, std::uint32_t callFrames, std::uint64_t start)
{
    pieces_.current = frames;
    // A call length of zero, or one shorter than the slice, falls back to the slice's own length.
    pieces_.assumed = callFrames >= frames && callFrames > 0 ? callFrames : frames;
    sliceStart_ = start;
}

std::uint64_t InstanceDrawPlan::wordsBeforeGrainStart(const QuorvelCore& engine, std::int64_t start) const
{
    std::array<EngineDraws, kMaxEngines> draws;
    std::size_t count = 0;
    std::size_t target = kMaxEngines;
    bool unknown = false;
    instrument_.ForEachNoteInRenderOrder([&](SynthNote& note) {
        const auto& voice = static_cast<const TestNote&>(note);
        // A voice without data renders nothing.
        if (!voice.hasData() || voice.leftEngine() == nullptr || voice.rightEngine() == nullptr)
            return;
        if (voice.controlsPending())
            unknown = true;
        // A voice rendering this slice, or through with it: the count of its engines
        // through with it runs from the next piece's start.
        const bool rendering = voice.renderedFrom() == sliceStart_;
        const bool asking = voice.leftEngine() == &engine || voice.rightEngine() == &engine;
        for (const QuorvelCore* e : {voice.leftEngine(), voice.rightEngine()}) {
            if (count == kMaxEngines) {
                unknown = true;
                return;
            }
            EngineDraws d = e->randomDraws();
            if (e == &engine)
                target = count;
            // Within the asking voice only the left engine can be through, and only when the right
            // one asks: in a 512-frame slice the left's nextStart then grows by 512, so both count
            // from this piece's start.
            const bool through = rendering && (!asking || (e == voice.leftEngine() && voice.rightEngine() == &engine));
            if (through)
                d.nextStart += pieces_.current;
            draws[count++] = d;
        }
    });
    if (unknown)
        return kUnknown;
    if (target == kMaxEngines)
        return 0;
    return quorvel::wordsBeforeGrainStart({draws.data(), count}, target, start, pieces_);
}

} // namespace quorvel
