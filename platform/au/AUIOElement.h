#pragma once

// An input or output element: a stream format and the buffers the render fills. The
// only format served is linear PCM, 32-bit float, non-interleaved (one buffer per
// channel), which is what this platform's hosts exchange.

#include "platform/au/AUElement.h"

#include <vector>

namespace quorvel {

class AUIOElement : public AUElement {
public:
    AUIOElement(AUBase& audioUnit, AudioUnitScope scope, AudioUnitElement index);

    const AudioStreamBasicDescription& GetStreamFormat() const { return format_; }  // CT RT
    // Takes a format that IsSupportedFormat accepts; frees buffers of another channel
    // count until the next AllocateBuffer. // OFF
    void SetStreamFormat(const AudioStreamBasicDescription& format);
    UInt32 NumberChannels() const { return format_.mChannelsPerFrame; }  // CT RT

    // The canonical format: non-interleaved float at a rate with a channel count. // CT
    static AudioStreamBasicDescription CanonicalFormat(Float64 sampleRate, UInt32 channels);
    // Linear PCM, native 32-bit float, non-interleaved, 1 to 64 channels, a finite
    // positive rate. // CT
    static bool IsSupportedFormat(const AudioStreamBasicDescription& format);

    // Own buffers for maxFrames frames per channel, used when a host renders with null
    // buffer pointers. // OFF
    void AllocateBuffer(UInt32 maxFrames);
    void DeallocateBuffer();  // OFF

    // The render writes into this list: the host's buffers for the current render
    // call, with null data pointers replaced by the element's own buffers. // RT
    AudioBufferList& GetBufferList() { return *bufferList_; }
    // Float samples of one channel of the current buffer list; null outside it. // RT
    Float32* GetChannelData(UInt32 channel);
    // Points the element at the host's list for one render call. // RT
    void SetBufferList(AudioBufferList& list) { bufferList_ = &list; }
    // Forgets the host's list once a render call is over. // RT
    void ResetBufferList() { bufferList_ = &emptyList_; }
    // Fills null data pointers of a host list with the element's own buffers; false
    // when the list does not match the format (buffer count, sizes) or the element
    // has no own buffers for a null pointer. // RT
    bool PrepareHostList(AudioBufferList& list, UInt32 frames);

private:
    AudioStreamBasicDescription format_;
    std::vector<Float32> ownSamples_;
    UInt32 ownFrames_ = 0;
    AudioBufferList emptyList_{};
    AudioBufferList* bufferList_ = &emptyList_;
};

}
