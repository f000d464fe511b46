/*
 * Keeps one bus's stream format and decides which sample memory a render call writes to. The
 * format fixes the channel count, which shapes both the element's own sample block and the check
 * of a host's buffer list. AllocateBuffer must run after a channel count change, before
 * PrepareHostList can fill null pointers again.
 */
#include "platform/au/AUIOElement.h"

#include <cmath>

namespace quorvel {

AUIOElement::AUIOElement(AUBase& audioUnit, AudioUnitScope scope, AudioUnitElement index)
    : AUElement(audioUnit, scope, index), format_(CanonicalFormat(44100.0, 2))
{
}

AudioStreamBasicDescription AUIOElement::CanonicalFormat(Float64 sampleRate, UInt32 channels)
{
    AudioStreamBasicDescription f{};
    f.mSampleRate = sampleRate;
    f.mFormatID = kAudioFormatLinearPCM;
    f.mFormatFlags = kAudioFormatFlagsNativeFloatPacked | kAudioFormatFlagIsNonInterleaved;
    // Sizes describe one channel's buffer, so stereo still has 4 bytes per frame, not 8.
    f.mBytesPerPacket = sizeof(Float32);
    f.mFramesPerPacket = 1;
    f.mBytesPerFrame = sizeof(Float32);
    f.mChannelsPerFrame = channels;
    f.mBitsPerChannel = 32;
    return f;
}

bool AUIOElement::IsSupportedFormat(const AudioStreamBasicDescription& f)
{
    const UInt32 required = kAudioFormatFlagIsFloat | kAudioFormatFlagIsNonInterleaved;
    return f.mFormatID == kAudioFormatLinearPCM && (f.mFormatFlags & required) == required &&
           (f.mFormatFlags & (kAudioFormatFlagIsBigEndian | kAudioFormatFlagIsSignedInteger)) == 0 &&
           f.mBitsPerChannel == 32 && f.mBytesPerFrame == 4 && f.mBytesPerPacket == 4 && f.mFramesPerPacket == 1 &&
           f.mChannelsPerFrame >= 1 && f.mChannelsPerFrame <= 64 && std::isfinite(f.mSampleRate) &&
           f.mSampleRate > 0;
}

void AUIOElement::SetStreamFormat(const AudioStreamBasicDescription& format)
{
    // A new sample rate alone keeps the buffers, since their layout depends only on channels and
    // frames.
    if (format.mChannelsPerFrame != format_.mChannelsPerFrame)
        DeallocateBuffer();
    format_ = format;
}

void AUIOElement::AllocateBuffer(UInt32 maxFrames)
{
    ownSamples_.assign(std::size_t(maxFrames) * NumberChannels(), 0.0f);
    ownFrames_ = maxFrames;
}

void AUIOElement::DeallocateBuffer()
{
    // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
    std::vector<Float32>().swap(ownSamples_);
    ownFrames_ = 0;
}

Float32* AUIOElement::GetChannelData(UInt32 channel)
{
    if (channel >= bufferList_->mNumberBuffers)
        return nullptr;
    return static_cast<Float32*>((bufferList_->mBuffers + channel)->mData);
}

bool AUIOElement::PrepareHostList(AudioBufferList& list, UInt32 frames)
{
    const UInt32 channels = NumberChannels();
    if (list.mNumberBuffers != channels)
        return false;
    const UInt64 bytes = UInt64(frames) * sizeof(Float32);
    for (UInt32 c = 0; c < channels; ++c) {
        AudioBuffer& buffer = *(list.mBuffers + c);
        if (buffer.mNumberChannels != 1 && buffer.mNumberChannels != 0)
            return false;
        if (buffer.mData == nullptr) {
            if (frames > ownFrames_)
                return false;
            // Channels are spaced by the allocated length, not by this call's: with 512 frames
            // allocated, channel 1 starts at sample 512 even for 64 frames.
            buffer.mData = ownSamples_.data() + std::size_t(c) * ownFrames_;
            buffer.mNumberChannels = 1;
            buffer.mDataByteSize = UInt32(bytes);
        } else if (buffer.mDataByteSize < bytes) {
            return false;
        } else {
            buffer.mDataByteSize = UInt32(bytes);
        }
    }
    // Reached only when every buffer fits; a refused list leaves bufferList_ unchanged.
    bufferList_ = &list;
    return true;
}

}
