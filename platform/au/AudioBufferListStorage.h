#pragma once

#include "platform/au/AudioUnitTypes.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace quorvel {

// Memory for an AudioBufferList with room for a given number of buffers. The list type
// declares a single buffer and is meant to be allocated larger; this does it once, so
// a host can point the buffers at new memory for every slice without allocating.
class AudioBufferListStorage {
public:
    explicit AudioBufferListStorage(UInt32 buffers)  // CT
        : storage_(wordsFor(buffers)), capacity_(buffers)
    {
        list().mNumberBuffers = buffers;
    }

    AudioBufferList& list() { return *reinterpret_cast<AudioBufferList*>(storage_.data()); }   // RT
    UInt32 capacity() const { return capacity_; }                                               // RT
    AudioBuffer& buffer(UInt32 i) { return *(list().mBuffers + i); }                            // RT

    // Points buffer i (below capacity()) at `frames` mono 32-bit floats.             // RT
    void attach(UInt32 i, float* samples, UInt32 frames)
    {
        buffer(i) = AudioBuffer{1, frames * UInt32(sizeof(float)), samples};
    }

    // A two-buffer list over left and right; needs a capacity of at least 2.        // RT
    AudioBufferList* stereo(float* left, float* right, UInt32 frames)
    {
        list().mNumberBuffers = 2;
        attach(0, left, frames);
        attach(1, right, frames);
        return &list();
    }

private:
    static std::size_t wordsFor(UInt32 buffers)
    {
        const std::size_t bytes = offsetof(AudioBufferList, mBuffers) + sizeof(AudioBuffer) * std::max<UInt32>(buffers, 1);
        return (bytes + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t);
    }

    std::vector<std::max_align_t> storage_;
    UInt32 capacity_;
};

} // namespace quorvel
