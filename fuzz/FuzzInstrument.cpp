/*
 * Drives the instrument for fuzz targets through the host-side audio unit calls: register, open,
 * configure, initialise, then set properties and render slices. One process-wide instance is
 * reused, and each request for it runs the reset sequence before handing it out. A flag shared by
 * the sample setters and the renderer records whether the loaded audio is tame enough for output
 * to be checked for non-finite values. Setup failures and failed output checks abort the process,
 * which a fuzzer reports as a crash.
 */
#include "fuzz/FuzzInstrument.h"

#include "platform/au/AUPlugInDispatch.h"
#include "platform/cf/CFString.h"
#include "plugin/Quorvel.h"
#include "plugin/QuorvelParameters.h"
#include "plugin/QuorvelProperties.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

QUORVEL_AU_ENTRY(quorvel::Quorvel, QuorvelFuzzEntry)

namespace quorvel::fuzz {

namespace {

AudioComponent component()
{
    // A function-local static, so registration happens once per process however often an instance
    // is opened.
    static const AudioComponent registered = [] {
        const AudioComponentDescription d{kQuorvelType, fourCharCode("qgrf"), kQuorvelManufacturer, 0, 0};
        return AudioComponentRegisterEntry(&d, CFSTR("Quorvel: Quorvel (fuzz)"), kQuorvelVersion, QuorvelFuzzEntry);
    }();
    return registered;
}

void require(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz harness: %s\n", what);
        std::abort();
    }
}

} // namespace

// The list's storage is sized by hand because AudioBufferList declares room for one buffer and
// stereo needs two. Format and slice length are set before initialisation, when the unit allocates
// for them.
FuzzInstrument::FuzzInstrument()
    : left_(kMaxFrames), right_(kMaxFrames),
      bufferList_(offsetof(AudioBufferList, mBuffers) + 2 * sizeof(AudioBuffer))
{
    require(AudioComponentInstanceNew(component(), &unit_) == noErr, "cannot open the instrument");
    const AudioStreamBasicDescription format = AUIOElement::CanonicalFormat(44100.0, 2);
    require(AudioUnitSetProperty(unit_, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &format,
                                 sizeof format) == noErr,
            "stereo output refused");
    const UInt32 maxFrames = kMaxFrames;
    require(AudioUnitSetProperty(unit_, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0,
                                 &maxFrames, sizeof maxFrames) == noErr,
            "slice length refused");
    require(AudioUnitInitialize(unit_) == noErr, "initialisation failed");
}

FuzzInstrument::~FuzzInstrument() { AudioComponentInstanceDispose(unit_); }

FuzzInstrument& FuzzInstrument::prepared()
{
    static FuzzInstrument instrument;
    instrument.prepare();
    return instrument;
}

// The order matters: the one-frame render lets the reset take effect while the previous input's
// sample and its finiteness flag still stand. Only then does the standard sample go in and turn
// checking back on.
void FuzzInstrument::prepare()
{
    for (const ParameterSpec& p : kParameters)
        AudioUnitSetParameter(unit_, p.id, kAudioUnitScope_Global, 0, p.constructionValue, 0);
    for (UInt32 channel = 0; channel < 16; ++channel)
        MusicDeviceMIDIEvent(unit_, 0xB0 | channel, 121, 0, 0);  // pedals up, wheel centred
    // Both take effect at the start of the next slice.
    AudioUnitReset(unit_, kAudioUnitScope_Global, 0);
    render(1);
    handOverSample();
}

OSStatus FuzzInstrument::setAudioData(const void* payload, UInt32 bytes)
{
    const OSStatus status =
        AudioUnitSetProperty(unit_, kQuorvelProperty_AudioData, kAudioUnitScope_Global, 0, payload, bytes);
    if (status == kAudioUnitErr_InvalidProperty) {  // taken
        const auto* samples = static_cast<const unsigned char*>(payload);
        // Whole floats only: with 10 bytes, offsets 0 and 4 are read and the last two bytes
        // ignored. The memcpy allows for an unaligned payload.
        for (UInt32 i = 0; i + sizeof(float) <= bytes; i += sizeof(float)) {
            float v;
            std::memcpy(&v, samples + i, sizeof v);
            // Written as a negation so that NaN, which fails every comparison, also clears the
            // flag.
            if (!(std::fabs(v) <= 16.0f))
                soundSample_ = false;
        }
    }
    return status;
}

void FuzzInstrument::handOverSample(std::uint32_t frames)
{
    std::vector<float> sample(2 * std::size_t(frames));
    for (std::size_t i = 0; i < sample.size(); ++i)
        sample[i] = float(0.5 * std::sin(double(i) * 0.01));
    AudioUnitSetProperty(unit_, kQuorvelProperty_AudioData, kAudioUnitScope_Global, 0, sample.data(),
                         UInt32(sample.size() * sizeof(float)));
    soundSample_ = true;
    const UInt32 bounds[2] = {0, frames};
    AudioUnitSetProperty(unit_, kQuorvelProperty_LoopBounds, kAudioUnitScope_Global, 0, bounds, sizeof bounds);
}

OSStatus FuzzInstrument::render(std::uint32_t frames)
{
    // Keeps the slice within both channel vectors and the maximum announced to the unit.
    if (frames > kMaxFrames)
        frames = kMaxFrames;
    auto& list = *reinterpret_cast<AudioBufferList*>(bufferList_.data());
    list.mNumberBuffers = 2;
    list.mBuffers[0] = AudioBuffer{1, frames * UInt32(sizeof(float)), left_.data()};
    *(list.mBuffers + 1) = AudioBuffer{1, frames * UInt32(sizeof(float)), right_.data()};
    AudioTimeStamp stamp{};
    stamp.mSampleTime = sampleTime_;
    stamp.mFlags = kAudioTimeStampSampleTimeValid;
    // Sample time runs on across inputs, as preparing does not rewind it.
    sampleTime_ += frames;
    AudioUnitRenderActionFlags flags = 0;
    const OSStatus status = AudioUnitRender(unit_, &flags, &stamp, 0, frames, &list);
    for (std::uint32_t i = 0; i < frames && soundSample_; ++i)
        require(std::isfinite(left_[i]) && std::isfinite(right_[i]), "a rendered sample is not finite");
    return status;
}

} // namespace quorvel::fuzz
