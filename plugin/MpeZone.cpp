/*
 * Follows the MIDI controllers that shape an MPE zone and turns channel state into the expression
 * of one note. controlChanged keeps the slide positions, the member count and the bend ranges;
 * expressionOf later reads them together with the wheels and pressures held in MidiControls.
 * Parameter numbers are not stored here but read back from the channel's MidiControls, so that
 * object must have taken a message before controlChanged sees it.
 */
#include "plugin/MpeZone.h"

#include "plugin/QuorvelParameters.h"

#include <algorithm>

namespace quorvel {

namespace {

// Registered parameter numbers, selected by CC 101 (MSB) and CC 100 (LSB) and set by
// data entry, CC 6 (MSB) and CC 38 (LSB).
constexpr UInt8 kRpnMsb = 101;
constexpr UInt8 kRpnLsb = 100;
constexpr UInt8 kDataEntryMsb = 6;
constexpr UInt8 kDataEntryLsb = 38;
constexpr UInt8 kRpnBendRange = 0;
constexpr UInt8 kRpnZoneConfiguration = 6;

}

bool MpeZone::canSlide(AudioUnitParameterID id)
{
    // A list of what may slide: a parameter added later stays fixed until it is named here.
    switch (id) {
    case kParam_GrainSpeed:
    case kParam_GrainDensity:
    case kParam_FXDimension:
    case kParam_FXSpread:
    case kParam_FXDryWet:
    case kParam_FrequencyShift:
    case kParam_Magic:
    case kParam_Pitch:
    case kParam_Smear:
    case kParam_Depth:
    case kParam_Smooth:
        return true;
    default:
        return false;
    }
}

bool MpeZone::setSlideParameter(AudioUnitParameterID id)
{
    if (!canSlide(id))
        return false;
    slideParameter_.store(id, std::memory_order_relaxed);
    return true;
}

void MpeZone::reset()
{
    memberChannels_.store(kMaxMemberChannels, std::memory_order_relaxed);
    memberBendRange_.store(kDefaultMemberBendRange, std::memory_order_relaxed);
    managerBendRange_.store(kDefaultManagerBendRange, std::memory_order_relaxed);
    slide_.fill(kSlideCentre);
}

void MpeZone::configure(UInt8 members)
{
    // A new zone starts from the defaults the controller expects, whatever the old
    // one was set to.
    memberChannels_.store(std::min<UInt32>(members, kMaxMemberChannels), std::memory_order_relaxed);
    memberBendRange_.store(kDefaultMemberBendRange, std::memory_order_relaxed);
    managerBendRange_.store(kDefaultManagerBendRange, std::memory_order_relaxed);
    slide_.fill(kSlideCentre);
}

bool MpeZone::isMemberChannel(UInt8 channel) const
{
    // With 15 members this accepts indices 1 to 15; with 0 it accepts none.
    return enabled() && channel > kManagerChannel && channel <= memberChannels();
}

bool MpeZone::isInZone(UInt8 channel) const { return isActive() && channel <= memberChannels(); }

void MpeZone::controlChanged(UInt8 channel, UInt8 controller, UInt8 value, const MidiControls& controls)
{
    // The mask keeps the channel inside the 16 entries of slide_.
    channel &= 0x0F;
    controller &= 0x7F;
    value &= 0x7F;
    switch (controller) {
    case kSlideController:
        // Stored even while MPE is off, so the position is already there when it is switched on.
        slide_[channel] = value;
        return;
    case MidiControls::kController_ResetAllControllers:
        slide_[channel] = kSlideCentre;
        return;
    case kDataEntryMsb:
    case kDataEntryLsb:
        break;
    default:
        return;
    }
    // Data entry sets the parameter the channel last selected.
    if (!enabled() || controls.GetController(kRpnMsb) != 0)
        return;
    // Only numbers with a zero MSB get this far, so a deselected parameter (127, 127) ignores data
    // entry.
    const UInt8 rpn = controls.GetController(kRpnLsb);
    // Needs the switch on but not an active zone, so a zone set to 0 members can be opened again
    // by a later message.
    if (rpn == kRpnZoneConfiguration && controller == kDataEntryMsb && channel == kManagerChannel) {
        configure(value);
        return;
    }
    if (rpn != kRpnBendRange || !isInZone(channel))
        return;
    // Semitones in the MSB, cents in the LSB; a new MSB starts from whole semitones.
    std::atomic<Float32>& range = channel == kManagerChannel ? managerBendRange_ : memberBendRange_;
    // An LSB message takes its semitones from the stored CC 6: 12 there and 50 here give a range
    // of 12.5.
    const Float32 semitones = controller == kDataEntryMsb ? Float32(value)
                                                          : Float32(controls.GetController(kDataEntryMsb));
    const Float32 cents = controller == kDataEntryLsb ? Float32(std::min<UInt8>(value, 99)) : 0.0f;
    range.store(semitones + cents / 100.0f, std::memory_order_relaxed);
}

Float32 MpeZone::bendSemitones(const MidiControls& controls, Float32 range)
{
    // Both sides are made signed before subtracting, so a wheel below the centre bends down; a
    // wheel at 0 gives exactly −range.
    return Float32(SInt32(controls.GetPitchWheel()) - SInt32(MidiControls::kPitchWheelCentre)) /
           Float32(MidiControls::kPitchWheelCentre) * range;
}

NoteExpression MpeZone::expressionOf(UInt8 channel, int key, const MidiControls& own,
                                     const MidiControls& manager) const
{
    NoteExpression e;
    e.slideParameter = slideParameter();
    // A note without a key (−1) must not index the key pressures.
    const bool hasKey = key >= 0 && key < 128;
    const Float32 keyPressure = hasKey ? Float32(own.GetPolyPressure(UInt8(key))) : 0.0f;
    if (!isInZone(channel)) {
        // Exactly the bend every channel has without MPE.
        e.bend = own.GetPitchBend();
        e.pressure = keyPressure;
        return e;
    }
    const Float32 managerBend = bendSemitones(manager, managerBendRange());
    // A note on the manager channel takes that bend once, not added to itself, and its slide stays
    // 0.
    if (channel == kManagerChannel) {
        e.bend = managerBend;
        e.pressure = keyPressure;
        return e;
    }
    e.bend = bendSemitones(own, memberBendRange()) + managerBend;
    e.pressure = std::max(Float32(own.GetChannelPressure()), keyPressure);
    // Signed, since positions below the centre are negative: CC 74 at 32 gives −32, which becomes
    // −0.5.
    const SInt32 slide = SInt32(slide_[channel & 0x0F]) - SInt32(kSlideCentre);
    // 0 reaches −1 and 127 reaches +1; the centre moves nothing.
    e.slide = slide < 0 ? Float32(slide) / 64.0f : Float32(slide) / 63.0f;
    return e;
}

} // namespace quorvel
