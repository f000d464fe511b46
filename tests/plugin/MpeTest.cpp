// MPE and key pressure: per-note bend, pressure and slide on the lower zone's member
// channels, the zone's configuration messages and pedals, and notes that keep their
// expression while they are stolen.
#include "QuorvelHarness.h"

#include "plugin/MpeZone.h"
#include "plugin/VoiceMapping.h"
#include "platform/cf/CFDictionary.h"
#include "platform/cf/CFNumber.h"

#include <numbers>

namespace qtest {
namespace {

// MIDI channels as the messages number them: 0 is channel 1, the manager channel.
constexpr UInt32 kManager = 0;

class MpeTest : public QuorvelFixture {
protected:
    void SetUp() override
    {
        QuorvelFixture::SetUp();
        start(true);
    }
    void start(bool mpe)
    {
        open(Layout{});
        handOver(stereoSine(44100));
        setMpe(mpe);
    }
    void setMpe(bool on)
    {
        const UInt32 value = on ? 1 : 0;
        ASSERT_EQ(setProperty(kQuorvelProperty_MpeMode, &value, sizeof value), kAudioUnitErr_InvalidProperty);
    }
    void send(UInt32 status, UInt32 data1, UInt32 data2)
    {
        ASSERT_EQ(MusicDeviceMIDIEvent(unit, status, data1, data2, 0), noErr);
    }
    void wheel(UInt32 channel, UInt32 value) { send(0xE0 | channel, value & 0x7F, value >> 7); }
    void cc(UInt32 channel, UInt32 controller, UInt32 value) { send(0xB0 | channel, controller, value); }
    void rpn(UInt32 channel, UInt32 number, UInt32 msb)
    {
        cc(channel, 101, 0);
        cc(channel, 100, number);
        cc(channel, 6, msb);
    }
    // Both channels of every slice of a performance, one after the other.
    std::vector<float> both(UInt32 frames)
    {
        auto channels = renderFor(frames);
        channels[0].insert(channels[0].end(), channels[1].begin(), channels[1].end());
        return channels[0];
    }
    // The state of the note playing a key; free when none does.
    UInt32 stateOf(float key) const
    {
        const TestNote* v = voiceOf(key);
        return v != nullptr ? v->GetState() : UInt32(kNoteState_Free);
    }
    // The playback frequency of a note this many semitones from A 440.
    static float hz(float semitonesFromA) { return float(voice::noteFrequency(440.0f, 0.5f, semitonesFromA, 69.0f)); }
};

TEST_F(MpeTest, IsOffByDefaultAndItsPropertiesRefuseWhatTheyCannotTake)
{
    open(Layout{});
    UInt32 value = 7, size = sizeof value;
    ASSERT_EQ(AudioUnitGetProperty(unit, kQuorvelProperty_MpeMode, kAudioUnitScope_Global, 0, &value, &size), noErr);
    EXPECT_EQ(value, 0u);
    ASSERT_EQ(AudioUnitGetProperty(unit, kQuorvelProperty_MpeSlideParameter, kAudioUnitScope_Global, 0, &value, &size),
              noErr);
    EXPECT_EQ(value, UInt32(kParam_Magic));

    for (UInt32 bad : {2u, 0xFFFFFFFFu})
        EXPECT_EQ(setProperty(kQuorvelProperty_MpeMode, &bad, sizeof bad), kAudioUnitErr_InvalidPropertyValue);
    // Grain size and envelope type would build envelopes in every slide; the switches,
    // volume and the note envelope are not grain parameters.
    for (UInt32 bad : {UInt32(kParam_Volume), UInt32(kParam_GrainSize), UInt32(kParam_EnvelopeType),
                       UInt32(kParam_Loop), UInt32(kParam_Attack), 21u})
        EXPECT_EQ(setProperty(kQuorvelProperty_MpeSlideParameter, &bad, sizeof bad),
                  kAudioUnitErr_InvalidPropertyValue)
            << bad;
    const UInt64 wide = 1;
    EXPECT_EQ(setProperty(kQuorvelProperty_MpeMode, &wide, sizeof wide), kAudioUnitErr_InvalidPropertyValue);
    EXPECT_EQ(setProperty(kQuorvelProperty_MpeMode, nullptr, 4), kAudioUnitErr_InvalidPropertyValue);
    ASSERT_EQ(AudioUnitGetProperty(unit, kQuorvelProperty_MpeMode, kAudioUnitScope_Global, 0, &value, &size), noErr);
    EXPECT_EQ(value, 0u) << "nothing refused was taken";

    const UInt32 spread = kParam_FXSpread;
    EXPECT_EQ(setProperty(kQuorvelProperty_MpeSlideParameter, &spread, sizeof spread), kAudioUnitErr_InvalidProperty);
    ASSERT_EQ(AudioUnitGetProperty(unit, kQuorvelProperty_MpeSlideParameter, kAudioUnitScope_Global, 0, &value, &size),
              noErr);
    EXPECT_EQ(value, spread);
}

// A member's bend of +12 semitones (wheel 10240 over ±48) plays its note exactly as
// the note an octave up would play unbent, sample for sample, and leaves the note on
// the other member channel as it was; the manager's bend of +1 semitone (wheel 12288
// over ±2) moves both.
TEST_F(MpeTest, AMembersBendMovesOnlyItsNoteAndTheManagersMovesAll)
{
    struct Performance {
        bool mpe;
        UInt32 keyA, keyB, wheelA, wheelManager;
    };
    auto play = [this](const Performance& p) {
        start(p.mpe);
        wheel(1, p.wheelA);
        wheel(kManager, p.wheelManager);
        noteOn(p.keyA, 100, 1);
        noteOn(p.keyB, 100, 2);
        return both(8192);
    };
    const std::vector<float> bent = play({true, 60, 64, 10240, 8192});
    const std::vector<float> octave = play({false, 72, 64, 8192, 8192});
    EXPECT_EQ(bent, octave);
    EXPECT_GT(peak(bent), 0.01);

    const std::vector<float> unbent = play({true, 60, 64, 8192, 8192});
    EXPECT_NE(unbent, bent);
    // Without MPE the same messages bend the channel by ±24: 10240 is +6 semitones.
    EXPECT_EQ(play({false, 60, 64, 10240, 8192}), play({false, 66, 64, 8192, 8192}));

    const std::vector<float> managerBent = play({true, 60, 64, 8192, 12288});
    ASSERT_NE(voiceOf(60.0f), nullptr);
    EXPECT_EQ(voiceOf(60.0f)->leftEngine()->pitch(), hz(61.0f - 69.0f));
    EXPECT_EQ(voiceOf(64.0f)->leftEngine()->pitch(), hz(65.0f - 69.0f));
    EXPECT_EQ(managerBent, play({false, 61, 65, 8192, 8192}));
}

// The strongest frequency of a signal between two limits, to a tenth of a hertz.
double strongestHz(const std::vector<float>& signal, double rate, double low, double high)
{
    double best = low, bestPower = -1.0;
    for (double f = low; f <= high; f += 0.1) {
        const double w = 2.0 * std::numbers::pi * f / rate;
        double re = 0.0, im = 0.0;
        for (std::size_t i = 0; i < signal.size(); ++i) {
            re += signal[i] * std::cos(w * double(i));
            im += signal[i] * std::sin(w * double(i));
        }
        if (re * re + im * im > bestPower) {
            bestPower = re * re + im * im;
            best = f;
        }
    }
    return best;
}

// Measured on the sound: key 60 plays the sample at its own speed, so the left sine
// of 220 Hz sounds at 220 Hz, and key 76 at 554.4 Hz; six semitones of bend on the first note's channel move its
// tone by 2^(1/2) and leave the other's where it was.
TEST_F(MpeTest, ABendMovesItsNotesToneByTheBendsRatio)
{
    auto tones = [this](UInt32 wheelA) {
        start(true);
        wheel(1, wheelA);
        noteOn(60, 100, 1);
        noteOn(76, 100, 2);
        renderFor(8192);  // past the attack
        const std::vector<float> left = renderFor(16384)[0];
        return std::pair{strongestHz(left, 44100.0, 150.0, 400.0), strongestHz(left, 44100.0, 480.0, 650.0)};
    };
    const auto [aStraight, bStraight] = tones(8192);
    const auto [aBent, bBent] = tones(8192 + 1024);  // +6 semitones over ±48
    // Within a quarter of a semitone: grains of a few thousand frames blur the tone.
    EXPECT_NEAR(aStraight / 220.0, 1.0, 0.015);
    EXPECT_NEAR(bStraight / (220.0 * std::pow(2.0, 16.0 / 12.0)), 1.0, 0.015);
    EXPECT_NEAR(aBent / aStraight, std::sqrt(2.0), 0.015);
    EXPECT_NEAR(bBent / bStraight, 1.0, 0.002);
}

TEST_F(MpeTest, TheBendRangeAndTheZoneFollowTheirRegisteredParameters)
{
    struct Case {
        const char* what;
        UInt32 channel, rpnChannel, rpnNumber, rpnValue, wheelValue;
        float semitones;  // the note's bend
    };
    const Case cases[] = {
        {"member range 24 set on another member", 1, 5, 0, 24, 10240, 6.0f},
        {"member range 12", 3, 3, 0, 12, 16383, 12.0f * 8191.0f / 8192.0f},
        {"manager range 12 bends a member", 1, kManager, 0, 12, 8192, 0.0f},
        // Members 2 to 4 only: channel 6 plays as without MPE, over ±24.
        {"outside a three-channel zone", 5, kManager, 6, 3, 10240, 6.0f},
        {"inside a three-channel zone", 3, kManager, 6, 3, 10240, 12.0f},
        // The configuration message sets the ranges back to ±48 and ±2.
        {"the zone message resets the range", 1, kManager, 6, 15, 10240, 12.0f},
        {"no zone at all", 1, kManager, 6, 0, 10240, 6.0f},
    };
    for (const Case& c : cases) {
        start(true);
        rpn(1, 0, 24);  // a member range the zone message must undo
        rpn(c.rpnChannel, c.rpnNumber, c.rpnValue);
        wheel(c.channel, c.wheelValue);
        noteOn(60, 100, c.channel);
        ASSERT_EQ(render(64), noErr);
        TestNote* v = voiceOf(60.0f);
        ASSERT_NE(v, nullptr) << c.what;
        EXPECT_EQ(v->expression().bend, c.semitones) << c.what;
        EXPECT_EQ(v->leftEngine()->pitch(), float(voice::noteFrequency(440.0f, 0.5f, c.semitones, 60.0f))) << c.what;
    }

    // The manager's own range: ±12, so the top of its wheel is +12 on every member.
    start(true);
    rpn(kManager, 0, 12);
    wheel(kManager, 16383);
    noteOn(60, 100, 4);
    ASSERT_EQ(render(64), noErr);
    EXPECT_EQ(voiceOf(60.0f)->expression().bend, 12.0f * 8191.0f / 8192.0f);
    EXPECT_EQ(instrument().mpeZone().managerBendRange(), 12.0f);

    // Cents in the data-entry LSB.
    start(true);
    rpn(2, 0, 3);
    cc(2, 38, 50);
    ASSERT_EQ(render(64), noErr);
    EXPECT_EQ(instrument().mpeZone().memberBendRange(), 3.5f);

    // With MPE off the messages change nothing.
    start(false);
    rpn(kManager, 6, 3);
    rpn(1, 0, 12);
    ASSERT_EQ(render(64), noErr);
    EXPECT_EQ(instrument().mpeZone().memberChannels(), 15u);
    EXPECT_EQ(instrument().mpeZone().memberBendRange(), 48.0f);
}

// Pressure above the velocity lets the note sound as if struck that hard; the note on
// the other channel keeps its level. The same for key pressure, with MPE off as well.
TEST_F(MpeTest, PressureLoudensOnlyItsOwnNote)
{
    struct Performance {
        bool mpe;
        UInt32 velocityA;
        UInt32 pressureStatus, pressureData1, pressureData2;  // status 0: none
    };
    auto play = [this](const Performance& p) {
        start(p.mpe);
        noteOn(60, p.velocityA, 1);
        noteOn(64, 40, 2);
        ASSERT_EQ(render(512), noErr);
        if (p.pressureStatus != 0)
            send(p.pressureStatus, p.pressureData1, p.pressureData2);
        // The new level is reached over the next slice; compare the slices after it.
        ASSERT_EQ(render(512), noErr);
    };
    auto after = [this, &play](const Performance& p) {
        play(p);
        return both(8192);
    };
    auto near = [](const std::vector<float>& a, const std::vector<float>& b) {
        double worst = 0.0;
        for (std::size_t i = 0; i < a.size(); ++i)
            worst = std::max(worst, std::fabs(double(a[i]) - double(b[i])));
        return worst;
    };
    const std::vector<float> struckHard = after({true, 120, 0, 0, 0});
    const std::vector<float> struckSoft = after({true, 40, 0, 0, 0});
    struct Case {
        const char* what;
        Performance p;
        bool loudens;
    };
    const Case cases[] = {
        {"channel pressure on the member", {true, 40, 0xD1, 120, 0}, true},
        {"key pressure on the member", {true, 40, 0xA1, 60, 120}, true},
        {"key pressure without MPE", {false, 40, 0xA1, 60, 120}, true},
        {"key pressure on another key", {false, 40, 0xA1, 61, 120}, false},
        {"pressure below the velocity", {true, 40, 0xD1, 30, 0}, false},
        {"channel pressure without MPE", {false, 40, 0xD1, 120, 0}, false},
        {"channel pressure on a channel without a note", {true, 40, 0xD3, 120, 0}, false},
    };
    for (const Case& c : cases) {
        const std::vector<float> played = after(c.p);
        if (c.loudens) {
            EXPECT_LT(near(played, struckHard), 1e-5) << c.what;
            EXPECT_GT(near(played, struckSoft), 0.01) << c.what;
        } else {
            EXPECT_EQ(played, struckSoft) << c.what;
        }
    }

    // The pressure's slice moves from the old level to the new one without a step:
    // frame i of it is louder by 2 (i + 1) / 512 of the note.
    auto lone = [this](bool pressed) {
        start(true);
        noteOn(60, 40, 1);
        EXPECT_EQ(render(512), noErr);
        if (pressed)
            send(0xD1, 120, 0);
        return renderFor(512)[0];
    };
    const std::vector<float> soft = lone(false);
    const std::vector<float> ramp = lone(true);
    ASSERT_GT(peak(soft), 0.001);
    for (std::size_t i = 0; i < ramp.size(); ++i)
        ASSERT_NEAR(ramp[i], soft[i] * (1.0f + 2.0f * float(i + 1) / 512.0f), 1e-5) << "frame " << i;
}

TEST_F(MpeTest, SlideMovesItsParameterForItsNoteOnly)
{
    setParameter(kParam_Magic, 0.5f);
    cc(1, 74, 127);
    cc(2, 74, 32);
    noteOn(60, 100, 1);
    noteOn(62, 100, 2);
    noteOn(64, 100, 3);  // no slide sent: centred
    noteOn(65, 100, kManager);
    ASSERT_EQ(render(64), noErr);
    EXPECT_EQ(voiceOf(60.0f)->leftEngine()->rndAmount(), 1.0f);
    EXPECT_EQ(voiceOf(62.0f)->leftEngine()->rndAmount(), 0.0f);
    EXPECT_EQ(voiceOf(62.0f)->rightEngine()->rndAmount(), 0.0f);
    EXPECT_EQ(voiceOf(64.0f)->leftEngine()->rndAmount(), 0.5f);
    EXPECT_EQ(voiceOf(65.0f)->leftEngine()->rndAmount(), 0.5f);
    for (float key : {60.0f, 62.0f, 64.0f})
        EXPECT_EQ(voiceOf(key)->leftEngine()->spread(), 0.0f);

    // Another parameter, within its range: Pitch moves the note's pitch.
    const UInt32 pitch = kParam_Pitch;
    ASSERT_EQ(setProperty(kQuorvelProperty_MpeSlideParameter, &pitch, sizeof pitch), kAudioUnitErr_InvalidProperty);
    cc(1, 74, 80);  // +16/63 of the range
    ASSERT_EQ(render(64), noErr);
    const float moved = 0.5f + 16.0f / 63.0f;
    EXPECT_EQ(voiceOf(60.0f)->leftEngine()->pitch(), float(voice::noteFrequency(440.0f, moved, 0.0f, 60.0f)));
    EXPECT_EQ(voiceOf(60.0f)->leftEngine()->rndAmount(), 0.5f);
    EXPECT_EQ(voiceOf(64.0f)->leftEngine()->pitch(), hz(64.0f - 69.0f));

    // Reset All Controllers centres the channel's slide again.
    cc(1, 121, 0);
    ASSERT_EQ(render(64), noErr);
    EXPECT_EQ(voiceOf(60.0f)->leftEngine()->pitch(), hz(60.0f - 69.0f));
}

// Six notes sound at most: a seventh fast-releases the oldest, which fades at its own
// bent pitch while the new note starts unbent; when every voice is busy the one killed
// for a new note leaves nothing of its bend behind.
TEST_F(MpeTest, AStolenNoteKeepsItsBendAndTheVoiceForgetsIt)
{
    wheel(1, 10240);  // +12 on channel 2
    noteOn(60, 100, 1);
    ASSERT_EQ(render(512), noErr);
    TestNote* bent = voiceOf(60.0f);
    ASSERT_NE(bent, nullptr);
    // Each note finishes its attack before the next, so the oldest is the one taken.
    for (UInt32 k = 0; k < 6; ++k) {
        noteOn(70 + k, 100, 2 + k);
        ASSERT_EQ(render(k < 5 ? 512 : 64), noErr);
    }
    EXPECT_EQ(bent->GetState(), UInt32(kNoteState_FastReleased));
    EXPECT_EQ(bent->leftEngine()->pitch(), hz(72.0f - 69.0f)) << "fades at its bent pitch";
    EXPECT_EQ(voiceOf(75.0f)->leftEngine()->pitch(), hz(75.0f - 69.0f));

    // The fading note is the quietest when two more notes need a voice: it is killed
    // and its voice plays the second of them, on a centred channel, without its bend.
    ASSERT_EQ(render(500), noErr);
    ASSERT_EQ(bent->GetState(), UInt32(kNoteState_FastReleased));
    noteOn(80, 100, 9);
    ASSERT_EQ(render(64), noErr);
    noteOn(81, 100, 10);
    ASSERT_EQ(render(64), noErr);
    EXPECT_EQ(voiceOf(81.0f), bent);
    EXPECT_EQ(bent->expression().bend, 0.0f);
    EXPECT_EQ(bent->leftEngine()->pitch(), hz(81.0f - 69.0f));

    // Released notes keep bending with their channel until they end.
    noteOff(71, 3);
    wheel(3, 12288);
    ASSERT_EQ(render(64), noErr);
    ASSERT_EQ(stateOf(71.0f), UInt32(kNoteState_Released));
    EXPECT_EQ(voiceOf(71.0f)->leftEngine()->pitch(), hz(71.0f + 24.0f - 69.0f));
}

TEST_F(MpeTest, TheManagersPedalsHoldTheWholeZone)
{
    noteOn(60, 100, 1);
    noteOn(62, 100, 2);
    noteOn(64, 100, 12);
    cc(kManager, 64, 127);
    noteOff(60, 1);
    noteOff(62, 2);
    noteOff(64, 12);
    ASSERT_EQ(render(64), noErr);
    for (float key : {60.0f, 62.0f, 64.0f})
        EXPECT_EQ(stateOf(key), UInt32(kNoteState_ReleasedButSustained)) << key;
    cc(kManager, 64, 0);
    ASSERT_EQ(render(64), noErr);
    for (float key : {60.0f, 62.0f, 64.0f})
        EXPECT_EQ(stateOf(key), UInt32(kNoteState_Released)) << key;

    // All notes off on the manager lets go of the zone's notes; a channel outside the
    // zone keeps its own.
    start(true);
    rpn(kManager, 6, 4);
    noteOn(60, 100, 3);
    noteOn(62, 100, 9);
    ASSERT_EQ(render(512), noErr);
    cc(kManager, 123, 0);
    ASSERT_EQ(render(64), noErr);
    EXPECT_EQ(stateOf(60.0f), UInt32(kNoteState_Released));
    EXPECT_EQ(stateOf(62.0f), UInt32(kNoteState_Attacked));

    // Without MPE the manager's pedal holds channel 1 only.
    start(false);
    noteOn(60, 100, 1);
    ASSERT_EQ(render(512), noErr);
    cc(kManager, 64, 127);
    noteOff(60, 1);
    ASSERT_EQ(render(64), noErr);
    EXPECT_EQ(stateOf(60.0f), UInt32(kNoteState_Released));
}

} // namespace
} // namespace qtest

namespace qtest {
namespace {

TEST_F(MpeTest, TheStateKeepsTheSetUpAndAPresetWithoutItLeavesIt)
{
    auto get = [this](AudioUnitPropertyID id) {
        UInt32 value = 99, size = sizeof value;
        EXPECT_EQ(AudioUnitGetProperty(unit, id, kAudioUnitScope_Global, 0, &value, &size), noErr);
        return value;
    };
    auto save = [this] {
        CFPropertyListRef state = nullptr;
        UInt32 size = sizeof state;
        EXPECT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state, &size),
                  noErr);
        return static_cast<CFDictionaryRef>(state);
    };
    auto restore = [this](CFPropertyListRef state) {
        return AudioUnitSetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state,
                                    sizeof state);
    };
    const UInt32 spread = kParam_FXSpread;
    ASSERT_EQ(setProperty(kQuorvelProperty_MpeSlideParameter, &spread, sizeof spread), kAudioUnitErr_InvalidProperty);
    CFDictionaryRef saved = save();

    open(Layout{});
    ASSERT_EQ(get(kQuorvelProperty_MpeMode), 0u);
    ASSERT_EQ(restore(saved), noErr);
    EXPECT_EQ(get(kQuorvelProperty_MpeMode), 1u);
    EXPECT_EQ(get(kQuorvelProperty_MpeSlideParameter), spread);

    // A preset of parameters only.
    CFMutableDictionaryRef preset = CFDictionaryCreateMutableCopy(nullptr, 0, saved);
    CFDictionaryRemoveValue(preset, CFSTR("MPE"));
    CFDictionaryRemoveValue(preset, CFSTR("MPESlide"));
    setMpe(false);
    ASSERT_EQ(restore(preset), noErr);
    EXPECT_EQ(get(kQuorvelProperty_MpeMode), 0u);
    setMpe(true);
    ASSERT_EQ(restore(preset), noErr);
    EXPECT_EQ(get(kQuorvelProperty_MpeMode), 1u);

    // Values it cannot take refuse the whole state.
    for (SInt32 bad : {2, -1}) {
        CFMutableDictionaryRef broken = CFDictionaryCreateMutableCopy(nullptr, 0, saved);
        CFNumberRef number = CFNumberCreate(nullptr, kCFNumberSInt32Type, &bad);
        CFDictionarySetValue(broken, CFSTR("MPE"), number);
        CFRelease(number);
        EXPECT_EQ(restore(broken), kAudioUnitErr_InvalidPropertyValue) << bad;
        CFRelease(broken);
    }
    const SInt32 grainSize = kParam_GrainSize;
    CFMutableDictionaryRef broken = CFDictionaryCreateMutableCopy(nullptr, 0, saved);
    CFNumberRef number = CFNumberCreate(nullptr, kCFNumberSInt32Type, &grainSize);
    CFDictionarySetValue(broken, CFSTR("MPESlide"), number);
    CFRelease(number);
    EXPECT_EQ(restore(broken), kAudioUnitErr_InvalidPropertyValue);
    CFRelease(broken);
    CFRelease(preset);
    CFRelease(saved);
}

} // namespace
} // namespace qtest
