// The instrument's MPE: the zone's messages, its pedals, and the properties that
// switch it and choose what the slide moves.

#include "plugin/Quorvel.h"

#include <cstring>

namespace quorvel {

namespace {

// Controllers of the manager channel that act on every note of the zone.
bool actsOnZone(UInt8 controller)
{
    switch (controller & 0x7F) {
    case MidiControls::kController_Sustain:
    case MidiControls::kController_Sostenuto:
    case MidiControls::kController_AllSoundOff:
    case MidiControls::kController_AllNotesOff:
        return true;
    default:
        return false;
    }
}

}

OSStatus Quorvel::HandleControlChange(UInt8 channel, UInt8 controller, UInt8 value, UInt32 offsetSampleFrame)
{
    const OSStatus status = AUMonotimbralInstrumentBase::HandleControlChange(channel, controller, value,
                                                                            offsetSampleFrame);
    channel &= 0x0F;
    if (SynthGroupElement* group = GetGroup(channel))
        mpe_.controlChanged(channel, controller, value, group->GetMIDIControls());
    if (channel == MpeZone::kManagerChannel && mpe_.isActive() && actsOnZone(controller)) {
        const UInt32 members = mpe_.memberChannels();
        for (UInt32 member = 1; member <= members; ++member)
            if (SynthGroupElement* group = GetGroup(member))
                group->ControlChange(controller, value, 0);
    }
    return status;
}

OSStatus Quorvel::getMpeProperty(AudioUnitPropertyID id, void* outData) const
{
    const UInt32 value = id == kQuorvelProperty_MpeMode ? UInt32(mpe_.enabled() ? 1 : 0) : mpe_.slideParameter();
    std::memcpy(outData, &value, sizeof value);
    return noErr;
}

OSStatus Quorvel::setMpeProperty(AudioUnitPropertyID id, const void* inData, UInt32 inDataSize)
{
    if (inData == nullptr || inDataSize != sizeof(UInt32))
        return kAudioUnitErr_InvalidPropertyValue;
    UInt32 value = 0;
    std::memcpy(&value, inData, sizeof value);
    if (id == kQuorvelProperty_MpeMode) {
        if (value > 1)
            return kAudioUnitErr_InvalidPropertyValue;
        mpe_.setEnabled(value == 1);
    } else if (!mpe_.setSlideParameter(value)) {
        return kAudioUnitErr_InvalidPropertyValue;
    }
    // Editors and hosts showing the setting follow it.
    PropertyChanged(id, kAudioUnitScope_Global, 0);
    return noErr;
}

} // namespace quorvel
