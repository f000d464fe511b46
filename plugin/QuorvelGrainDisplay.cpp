// The grain snapshot an editor draws: gathered from the voices at the end of a slice,
// only while someone has asked for it (GrainDisplayChannel.h).

#include "plugin/Quorvel.h"

namespace quorvel {

// Render calls this after the voices have rendered, so positions and levels are those at the
// slice's end.
void Quorvel::publishGrainDisplay(UInt32 frames)
{
    if (!grainDisplay_.wanted(frames, sampleRate_))
        return;
    QuorvelGrainDisplay& shot = grainDisplay_.back();
    // Taken from applied_, the data the voices hold, so the length matches the positions even if
    // the store has newer data.
    shot.sampleFrames = applied_ != nullptr && applied_->hasData ? applied_->frames() : 0;
    // Only the counts are reset; entries beyond them are not cleared and must not be read.
    shot.voiceCount = 0;
    shot.grainCount = 0;
    GrainPosition positions[QuorvelCore::kMaxPendingGrains];
    for (UInt32 v = 0; v < kNumberOfVoices; ++v) {
        TestNote& voice = voices_[v];
        if (!voice.IsSounding() || voice.leftEngine() == nullptr || voice.rightEngine() == nullptr)
            continue;
        // Slots are packed: if only voices 2 and 5 sound, they get slots 0 and 1, and their grains
        // carry the slot, not the voice number.
        const UInt32 slot = shot.voiceCount++;
        shot.voices[slot] = {voice.leftEngine()->playbackPosition(), static_cast<float>(voice.envelope().level()), v};
        const QuorvelCore* engines[2] = {voice.leftEngine(), voice.rightEngine()};
        for (UInt8 channel = 0; channel < 2; ++channel) {
            const std::uint32_t n = engines[channel]->grainPositions(positions, QuorvelCore::kMaxPendingGrains);
            // The cap runs across all voices; grains past it are dropped.
            for (std::uint32_t i = 0; i < n && shot.grainCount < QuorvelGrainDisplay::kMaxGrains; ++i) {
                const GrainPosition& p = positions[i];
                shot.grains[shot.grainCount++] = {p.start, p.position, p.phase, p.level, static_cast<UInt8>(slot),
                                                  channel, static_cast<UInt8>(p.reversed ? 1 : 0), 0};
            }
        }
    }
    grainDisplay_.publish();
}

} // namespace quorvel
