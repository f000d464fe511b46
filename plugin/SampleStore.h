#pragma once

#include "plugin/RealtimeHandover.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace quorvel {

// The instrument's sample data: the de-interleaved channels of the last audio-data
// payload, the loop bounds, and which direction the voices play.
//
// One pair of channel arrays is kept, in the direction the voices play: a change of
// direction builds the other direction from it and lets the old pair go. A long
// sample so costs one float copy, and two only while a change is handed over.
//
// Every change builds a complete new description of what the voices hold and hands it
// to the render thread, which takes it at the start of its next slice; arrays are
// freed only once no slice can read them. The engines never write into the arrays,
// so the "working" data the voices play is simply the pair.
class SampleStore {
public:
    struct Channels {
        std::vector<float> left, right;   // forward, or reversed when `reversed`
        bool reversed = false;
        std::uint32_t frameCount = 0;
    };

    // What every voice holds from the slice that takes it on.
    struct VoiceData {
        std::shared_ptr<const Channels> channels;  // null before any audio data
        bool reversed = false;                     // the pair runs backwards
        bool hasData = false;
        std::uint32_t sampleCount = 0;             // interleaved floats
        std::uint32_t loopStart = 0;               // as given by the host
        std::uint32_t loopStop = 0;

        const float* left() const;
        const float* right() const;
        std::uint32_t frames() const { return sampleCount / 2; }
        // The loop bounds clamped to the data: stop at most the frame count, start at
        // most stop. An empty region plays silence.
        std::uint32_t playStart() const;
        std::uint32_t playStop() const;
    };

    struct LoopBounds {
        std::uint32_t start = 0;
        std::uint32_t stop = 0;
    };

    // Builds the channel arrays from interleaved stereo floats, left first. `bytes`
    // must hold at least one frame (8 bytes); a trailing partial frame is dropped.
    // Answers false and changes nothing otherwise.                              // CT
    bool setAudioData(const void* interleaved, std::uint32_t bytes);

    // Switches the voices to the reversed arrays. `bytes` must equal the size of the
    // last audio-data payload; answers false and changes nothing otherwise. Before
    // any audio data it does nothing and answers true.                          // CT
    bool setReverseAudioData(std::uint32_t bytes);

    // The bounds a set of `bounds` plays: while data is held, the stop at most the
    // frame count; nothing when that leaves no frame to play (a start at or past the
    // end, an inverted pair). Before any audio data the bounds as given.        // CT
    std::optional<LoopBounds> fitToSample(LoopBounds bounds) const;

    // Stores the bounds as given and re-applies the data, forward or reversed as
    // `reverseFile` says, to every voice. Before any audio data the bounds are only
    // stored and no voice holds data.                                           // CT
    void setLoopBounds(LoopBounds bounds, bool reverseFile);

    bool hasAudioData() const { return current.hasData && current.channels != nullptr; }   // CT
    std::uint32_t totalByteSize() const { return byteSize; }                              // CT
    std::uint32_t frameCount() const { return current.channels ? current.channels->frameCount : 0; } // CT
    LoopBounds loopBounds() const { return bounds; }                                      // CT
    const Channels* channels() const { return current.channels.get(); }                   // CT
    bool playsReversed() const { return current.reversed; }                               // CT

    // The newest description, or null before anything was set. Call once at the
    // start of a slice; the data stays valid until the next call, and the arrays it
    // replaces until releaseReplaced() (at the latest the next call).           // RT
    const VoiceData* takeForRender() { return handover.takeForRender(); }
    void releaseReplaced() { handover.releasePrevious(); }                       // RT
    // Keeps the arrays the last take replaced until letGoKept(), for a reader
    // beside the render thread (a worker building a grain from them).          // RT
    void keepReplaced() { handover.pinReplaced(); }
    void letGoKept() { handover.unpin(); }                                       // RT
    bool hasPendingChange() const { return handover.hasPending(); }              // RT

    // While nothing renders (initialisation): the newest description.           // OFF
    const VoiceData* takeWhileIdle() { return handover.takeWhileIdle(); }

private:
    void publish();
    void playDirection(bool reversed);

    VoiceData current;          // what was last published (control thread's view)
    LoopBounds bounds;
    std::uint32_t byteSize = 0;
    RealtimeHandover<VoiceData> handover;
};

} // namespace quorvel
