/*
 * Implements a sine instrument whose voices log what the framework does to them. Each SineNote
 * override does its work and passes a VoiceCall to the owning SineInstrument, whose fixed array
 * keeps the sequence for tests to read. The instrument must set the voices' owner before a note is
 * played, and it hands the voices to the framework in Initialize. Tests get at the object itself
 * through a property that returns its address.
 */
#include "SineInstrument.h"

#include "platform/au/AUPlugInDispatch.h"

#include <cmath>
#include <numbers>

namespace sinetest {

void SineNote::record(VoiceCall::Kind kind, UInt32 frame)
{
    // Pitch, state and bend are read at this moment, so where an override calls this decides what
    // the entry shows.
    owner_->record(VoiceCall{kind, index_, GetPitch(), GetState(), PitchBend(), frame});
}

bool SineNote::Attack(const MusicDeviceNoteParams&)
{
    // Voices are reused, and a faded voice ends with its level at 0; without this reset its next
    // note would be silent.
    phase_ = 0.0;
    level_ = 1.0f;
    record(VoiceCall::kAttack, 0);
    return true;
}

void SineNote::Release(UInt32 frame)
{
    // The base class goes first, so the recorded state is the one after it has handled the
    // release.
    SynthNote::Release(frame);
    record(VoiceCall::kRelease, frame);
}

void SineNote::FastRelease(UInt32 frame)
{
    SynthNote::FastRelease(frame);
    record(VoiceCall::kFastRelease, frame);
}

void SineNote::Kill(UInt32 frame)
{
    SynthNote::Kill(frame);
    record(VoiceCall::kKill, frame);
}

// Adds velocity / 127 × level × sin(phase) to both channels of bus 0; released and
// fast-released voices fade linearly and end when the level reaches zero.
OSStatus SineNote::Render(UInt64, UInt32 frames, AudioBufferList** outputBusses, UInt32 busCount)
{
    // Recorded before the early returns, so a render that fails or has no bus still leaves an
    // entry.
    record(VoiceCall::kRender, 0);
    if (GetGlobalParameter(kErrorKey) == GetPitch())
        return kVoiceError;
    if (busCount == 0)
        return noErr;
    AudioBufferList& bus = *outputBusses[0];
    auto* left = bus.mNumberBuffers > 0 ? static_cast<Float32*>(bus.mBuffers[0].mData) : nullptr;
    auto* right = bus.mNumberBuffers > 1 ? static_cast<Float32*>((bus.mBuffers + 1)->mData) : nullptr;

    // Zero means the voice holds its level. With the construction values, a release takes 1/4096
    // off per frame and a fast release 1/1024.
    Float32 fade = 0.0f;
    if (GetState() == quorvel::kNoteState_Released)
        fade = 1.0f / GetGlobalParameter(kReleaseFrames);
    else if (GetState() == quorvel::kNoteState_FastReleased)
        fade = 1.0f / GetGlobalParameter(kFastReleaseFrames);
    const Float64 step = 2.0 * std::numbers::pi * Frequency() / SampleRate();
    const Float32 amplitude = Velocity() / 127.0f;
    for (UInt32 i = 0; i < frames; ++i) {
        if (fade > 0.0f) {
            // The level drops before the sample is made. A fast release from 1 over 1024 frames
            // reaches zero at the 1024th, which is where the note ends; later frames of the slice
            // are left untouched.
            level_ -= fade;
            if (level_ <= 0.0f) {
                level_ = 0.0f;
                record(VoiceCall::kEnded, i);
                NoteEnded(i);
                return noErr;
            }
        }
        const Float32 sample = amplitude * level_ * Float32(std::sin(phase_));
        if (left != nullptr)
            left[i] += sample;
        if (right != nullptr)
            right[i] += sample;
        phase_ += step;
    }
    return noErr;
}

SineInstrument::SineInstrument(AudioComponentInstance instance) : AUMonotimbralInstrumentBase(instance, 0, 1)
{
    // The elements must exist before Globals() is used to set up the parameters.
    CreateElements();
    Globals().UseIndexedParameters(kParameterCount);
    Globals().SetParameter(kErrorKey, -1.0f);
    Globals().SetParameter(kReleaseFrames, 4096.0f);
    Globals().SetParameter(kFastReleaseFrames, 1024.0f);
    for (UInt32 i = 0; i < kVoices; ++i)
        voices_[i].setOwner(*this, i);
}

SineInstrument::~SineInstrument() = default;

OSStatus SineInstrument::Initialize()
{
    if (const OSStatus status = AUMonotimbralInstrumentBase::Initialize(); status != noErr)
        return status;
    // The element size goes along with the pointer because the voices are SineNote objects, larger
    // than the base class they are handled through.
    return SetNotes(kVoices, kMaxSounding, voices_.data(), sizeof(SineNote));
}

OSStatus SineInstrument::GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                         UInt32& outDataSize, bool& outWritable)
{
    if (id == kInstrumentProperty && scope == kAudioUnitScope_Global) {
        // The value is a pointer, so the caller needs room for an address and not for the object.
        outDataSize = sizeof(SineInstrument*);
        outWritable = false;
        return noErr;
    }
    return AUMonotimbralInstrumentBase::GetPropertyInfo(id, scope, element, outDataSize, outWritable);
}

OSStatus SineInstrument::GetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                     void* outData)
{
    if (id == kInstrumentProperty && scope == kAudioUnitScope_Global) {
        *static_cast<SineInstrument**>(outData) = this;
        return noErr;
    }
    return AUMonotimbralInstrumentBase::GetProperty(id, scope, element, outData);
}

}

QUORVEL_AU_ENTRY(sinetest::SineInstrument, QuorvelSineInstrumentEntry)
QUORVEL_AU_MUSIC_DEVICE_FACTORY(sinetest::SineInstrument, QuorvelSineInstrumentFactory)
