// The instrument framework's own cost per 512-frame slice, through the instance API:
// performing the (empty) event queue, clearing a stereo output, and walking the groups
// and note states, with voices whose render does nothing.

#include "platform/au/AudioBufferListStorage.h"
#include "platform/au/AUMonotimbralInstrumentBase.h"
#include "platform/au/AUPlugInDispatch.h"
#include "platform/au/AudioComponent.h"

#include <benchmark/benchmark.h>

#include <array>
#include <vector>

namespace {

// A music device whose voices accept a note and then render nothing is registered, opened and
// initialised, so the time spent in AudioUnitRender goes to the framework rather than to making
// sound. Note-ons are sent as MIDI before the first slice. That slice is not measured; once it has
// run, the number of sounding voices is checked, and the timed loop renders on with the same
// voices.
class SilentNote : public quorvel::SynthNote {
public:
    bool Attack(const MusicDeviceNoteParams&) override { return true; }
    Float32 Amplitude() override { return 1.0f; }
    OSStatus Render(UInt64, UInt32, AudioBufferList**, UInt32) override { return noErr; }
};

class SilentInstrument : public quorvel::AUMonotimbralInstrumentBase {
public:
    explicit SilentInstrument(AudioComponentInstance instance) : AUMonotimbralInstrumentBase(instance, 0, 1) {}

    OSStatus Initialize() override
    {
        if (const OSStatus status = AUMonotimbralInstrumentBase::Initialize(); status != noErr)
            return status;
        // SetNotes gets the address of the first voice and the size of one element, because
        // SilentNote objects lie end to end in the array and a step of the base class's size could
        // miss the next one. The 6 matches the largest voice count benchmarked below.
        return SetNotes(UInt32(voices_.size()), 6, voices_.data(), sizeof(SilentNote));
    }

    UInt32 soundingVoices() const
    {
        UInt32 count = 0;
        for (const SilentNote& voice : voices_)
            count += voice.IsSounding() ? 1 : 0;
        return count;
    }

private:
    std::array<SilentNote, 8> voices_;
};

}

QUORVEL_AU_ENTRY(SilentInstrument, QuorvelBenchSilentInstrumentEntry)

namespace {

constexpr UInt32 kFrames = 512;

void BM_InstrumentSlice(benchmark::State& state)
{
    // Static, so the component is registered once even though the library may call this function
    // several times.
    static AudioComponent component = [] {
        const AudioComponentDescription description{kAudioUnitType_MusicDevice, fourCharCode("bsil"),
                                                    fourCharCode("Qrvl"), 0, 0};
        return AudioComponentRegisterEntry(&description, CFSTR("Qrvl: Silent"), 1,
                                           QuorvelBenchSilentInstrumentEntry);
    }();
    AudioUnit unit = nullptr;
    if (AudioComponentInstanceNew(component, &unit) != noErr || AudioUnitInitialize(unit) != noErr) {
        state.SkipWithError("the silent instrument does not open");
        return;
    }
    const auto sounding = UInt32(state.range(0));
    for (UInt32 i = 0; i < sounding; ++i)
        MusicDeviceMIDIEvent(unit, 0x90, 60 + i, 100, 0);

    std::vector<Float32> left(kFrames), right(kFrames);
    quorvel::AudioBufferListStorage buffers(2);
    AudioTimeStamp stamp{};
    stamp.mFlags = kAudioTimeStampSampleTimeValid;
    auto render = [&] {
        AudioUnitRenderActionFlags flags = 0;
        const OSStatus status = AudioUnitRender(unit, &flags, &stamp, 0, kFrames, buffers.stereo(left.data(), right.data(), kFrames));
        // Each slice starts where the last one ended, so the unit sees continuous sample time.
        stamp.mSampleTime += kFrames;
        return status;
    };
    // The first slice performs the note-ons; the measured ones then carry the voices.
    auto* instrument =
        dynamic_cast<SilentInstrument*>(static_cast<quorvel::AUBase*>(GetComponentInstanceStorage(unit)));
    // render() must stand first: || evaluates left to right, and the voice count means something
    // only after that slice. The null test likewise comes before the pointer is used.
    if (render() != noErr || instrument == nullptr || instrument->soundingVoices() != sounding) {
        state.SkipWithError("the voices did not start");
        AudioComponentInstanceDispose(unit);
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(render());
        benchmark::DoNotOptimize(left.data());
    }
    AudioComponentInstanceDispose(unit);
}

BENCHMARK(BM_InstrumentSlice)->ArgName("voices")->Arg(0)->Arg(6);

}
