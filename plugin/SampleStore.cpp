#include "plugin/SampleStore.h"

#include <algorithm>
#include <cstring>

namespace quorvel {

const float* SampleStore::VoiceData::left() const
{
    return channels ? channels->left.data() : nullptr;
}

const float* SampleStore::VoiceData::right() const
{
    return channels ? channels->right.data() : nullptr;
}

std::uint32_t SampleStore::VoiceData::playStop() const
{
    return channels ? std::min(loopStop, channels->frameCount) : 0u;
}

std::uint32_t SampleStore::VoiceData::playStart() const { return std::min(loopStart, playStop()); }

std::optional<SampleStore::LoopBounds> SampleStore::fitToSample(LoopBounds wanted) const
{
    if (!current.channels)
        return wanted;
    const std::uint32_t stop = std::min(wanted.stop, current.channels->frameCount);
    if (wanted.start >= stop)
        return std::nullopt;
    return LoopBounds{wanted.start, stop};
}

bool SampleStore::setAudioData(const void* interleaved, std::uint32_t bytes)
{
    if (interleaved == nullptr || bytes < 2 * sizeof(float))
        return false;

    auto built = std::make_shared<Channels>();
    const std::uint32_t frames = bytes / 8;
    built->frameCount = frames;
    built->left.resize(frames);
    built->right.resize(frames);

    // Bit copies: the payload may not be aligned for float, and must pass unchanged.
    const auto* raw = static_cast<const unsigned char*>(interleaved);
    for (std::uint32_t i = 0; i < frames; ++i) {
        std::memcpy(&built->left[i], raw + 8 * std::size_t(i), sizeof(float));
        std::memcpy(&built->right[i], raw + 8 * std::size_t(i) + 4, sizeof(float));
    }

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
    playDirection(true);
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
        playDirection(reverseFile);
        current.hasData = true;
    }
    publish();
}

void SampleStore::playDirection(bool reversed)
{
    current.reversed = reversed;
    if (current.channels->reversed == reversed)
        return;
    // A description the render thread has not taken yet is superseded anyway; once it
    // is gone, a pair that nothing else holds is turned where it lies (new data with
    // Reverse File on costs no second copy).
    handover.withdrawUnseen();
    if (current.channels.use_count() == 1) {
        auto& pair = const_cast<Channels&>(*current.channels);   // made mutable, held only here
        std::reverse(pair.left.begin(), pair.left.end());
        std::reverse(pair.right.begin(), pair.right.end());
        pair.reversed = reversed;
        return;
    }
    // The pair the render thread may still read stays as it is until it moves past
    // the description that holds it.
    auto turned = std::make_shared<Channels>();
    turned->left.assign(current.channels->left.rbegin(), current.channels->left.rend());
    turned->right.assign(current.channels->right.rbegin(), current.channels->right.rend());
    turned->reversed = reversed;
    turned->frameCount = current.channels->frameCount;
    current.channels = std::move(turned);
}

void SampleStore::publish() { handover.publish(std::make_unique<VoiceData>(current)); }

} // namespace quorvel
