#pragma once

// A small instrument built on the instrument framework for its tests: eight sine
// voices of which six may sound, a record of every call the framework makes on a
// voice, and three global parameters that shape the voices. Tests open it through the
// registry and the instance API and reach the object through kInstrumentProperty.

#include "platform/au/AUMonotimbralInstrumentBase.h"

#include <array>

namespace sinetest {

constexpr OSType kType = kAudioUnitType_MusicDevice;
constexpr OSType kEntrySubtype = fourCharCode("sien");    // opened through the entry
constexpr OSType kFactorySubtype = fourCharCode("sifa");  // opened through the factory
constexpr OSType kManufacturer = fourCharCode("Qrvl");

constexpr UInt32 kVoices = 8;
constexpr UInt32 kMaxSounding = 6;
constexpr OSStatus kVoiceError = -7777;

// Global parameters.
enum : AudioUnitParameterID {
    kErrorKey = 0,           // the voice playing this key answers kVoiceError from Render; -1: none
    kReleaseFrames = 1,      // frames a released voice takes to fade to zero
    kFastReleaseFrames = 2,  // frames a fast-released voice takes
    kParameterCount = 3,
};

// Read only, global: the instrument object (a SineInstrument*).
constexpr AudioUnitPropertyID kInstrumentProperty = 80000;

// One call of the framework on a voice, as the voice saw it.
struct VoiceCall {
    enum Kind { kAttack, kRelease, kFastRelease, kKill, kRender, kEnded };
    Kind kind;
    UInt32 voice;      // index of the voice in the instrument
    Float32 key;       // the note's pitch when called
    UInt32 state;      // the note state when called
    Float32 bend;      // the voice's PitchBend() when called
    UInt32 frame;      // the frame argument (Release, FastRelease, Kill, NoteEnded)
};

class SineInstrument;

class SineNote : public quorvel::SynthNote {
public:
    void setOwner(SineInstrument& owner, UInt32 index)
    {
        owner_ = &owner;
        index_ = index;
    }

    UInt32 index() const { return index_; }

    bool Attack(const MusicDeviceNoteParams& params) override;
    void Release(UInt32 frame) override;
    void FastRelease(UInt32 frame) override;
    void Kill(UInt32 frame) override;
    Float32 Amplitude() override { return Velocity() / 127.0f * level_; }
    OSStatus Render(UInt64 absoluteSampleFrame, UInt32 frames, AudioBufferList** outputBusses,
                    UInt32 busCount) override;

private:
    void record(VoiceCall::Kind kind, UInt32 frame);

    SineInstrument* owner_ = nullptr;
    UInt32 index_ = 0;
    Float64 phase_ = 0.0;
    Float32 level_ = 1.0f;
};

class SineInstrument : public quorvel::AUMonotimbralInstrumentBase {
public:
    static constexpr std::size_t kMaxCalls = 8192;

    explicit SineInstrument(AudioComponentInstance instance);
    ~SineInstrument() override;

    OSStatus Initialize() override;
    OSStatus GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                             UInt32& outDataSize, bool& outWritable) override;
    OSStatus GetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                         void* outData) override;

    SineNote& voice(UInt32 index) { return voices_[index]; }
    const VoiceCall* calls() const { return calls_.data(); }
    std::size_t callCount() const { return callCount_; }
    void clearCalls() { callCount_ = 0; }
    void record(const VoiceCall& call)
    {
        if (callCount_ < kMaxCalls)
            calls_[callCount_++] = call;
    }

private:
    std::array<SineNote, kVoices> voices_;
    std::array<VoiceCall, kMaxCalls> calls_{};
    std::size_t callCount_ = 0;
};

}
