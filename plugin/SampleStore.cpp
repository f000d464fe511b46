#include "plugin/SampleStore.h"

#include <algorithm>
#include <cstring>

namespace quorvel {

const float* SampleStore::VoiceData::left() const
{
    if (!channels)
        return nullptr;
    return reversed ? channels->reversedLeft.data() : channels->forwardLeft.data();
}

const float* SampleStore::VoiceData::right() const
{
    if (!channels)
        return nullptr;
    return reversed ? channels->reversedRight.data() : channels->forwardRight.data();
}

std::uint32_t SampleStore::VoiceData::playStop() const
{
    return channels ? std::min(loopStop, channels->frameCount) : 0u;
}

std::uint32_t SampleStore::VoiceData::playStart() const { return std::min(loopStart, playStop()); }

bool SampleStore::setAudioData(const void* interleaved, std::uint32_t bytes)
{
    if (interleaved == nullptr || bytes < 2 * sizeof(float))
        return false;

    auto built = std::make_shared<Channels>();
    const std::uint32_t frames = bytes / 8;
    built->frameCount = frames;
    built->forwardLeft.resize(frames);
    built->forwardRight.resize(frames);
    built->reversedLeft.resize(frames);
    built->reversedRight.resize(frames);

    // Bit copies: the payload may not be aligned for float, and must pass unchanged.
    const auto* raw = static_cast<const unsigned char*>(interleaved);
    for (std::uint32_t i = 0; i < frames; ++i) {
        std::memcpy(&built->forwardLeft[i], raw + 8 * std::size_t(i), sizeof(float));
        std::memcpy(&built->forwardRight[i], raw + 8 * std::size_t(i) + 4, sizeof(float));
    }
    std::reverse_copy(built->forwardLeft.begin(), built->forwardLeft.end(), built->reversedLeft.begin());
    std::reverse_copy(built->forwardRight.begin(), built->forwardRight.end(), built->reversedRight.begin());

    byteSize = bytes;
    current.channels = std::move(built);
    current.reversed = false;          // new data always arrives forward
    current.sampleCount = bytes / 4;
    current.hasData = true;
    publish();
    return true;
}

bool SampleStore::setReverseAudioData(std::uint32_t bytes)
{
    if (!hasAudioData())
        return true;
    if (bytes != byteSize)
        return false;
    current.reversed = true;
    current.sampleCount = bytes / 4;
    current.hasData = true;
    publish();
    return true;
}

void SampleStore::setLoopBounds(LoopBounds newBounds, bool reverseFile)
{
    bounds = newBounds;
    current.loopStart = newBounds.start;
    current.loopStop = newBounds.stop;
    if (current.channels) {
        current.reversed = reverseFile;
        current.hasData = true;
    }
    publish();
}

void SampleStore::publish() { handover.publish(std::make_unique<VoiceData>(current)); }

} // namespace quorvel
