// Parameters, voices and notes of the instrument, through the instance API.
#include "QuorvelHarness.h"

#include <cmath>
#include <limits>

namespace qtest {
namespace {

using ParametersTest = QuorvelFixture;

// Walks the shared parameter table and compares both what the instance reports and what it holds
// just after construction. The two differ on purpose for some rows, which is why a table row
// carries a reported default and a construction value.
TEST_F(ParametersTest, DescriptionsAndConstructionValuesFollowTheTable)
{
    UInt32 size = 0;
    ASSERT_EQ(AudioUnitGetPropertyInfo(unit, kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0, &size, nullptr),
              noErr);
    // The list holds one id per parameter, so its byte size gives the count: 21 ids, numbered 0 to
    // 20.
    EXPECT_EQ(size, 21 * sizeof(AudioUnitParameterID));

    for (const ParameterSpec& p : kParameters) {
        AudioUnitParameterInfo info{};
        size = sizeof info;
        ASSERT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global, p.id, &info, &size),
                  noErr)
            << p.name;
        EXPECT_STREQ(info.name, p.name);
        EXPECT_EQ(toStdString(info.cfNameString), p.name);
        EXPECT_EQ(info.unit, p.unit) << p.name;
        EXPECT_EQ(info.minValue, 0.0f);
        EXPECT_EQ(info.maxValue, 1.0f);
        EXPECT_EQ(info.defaultValue, p.reportedDefault) << p.name;
        // The flag word is compared whole, so a bit too many fails just as a missing one does.
        EXPECT_EQ(info.flags, (1u << 31) | (1u << 30) | (1u << 27) | (1u << 23)) << p.name;
        EXPECT_EQ(parameter(p.id), p.constructionValue) << p.name;
    }
    // Indexing the table by parameter id works only while its rows stand in id order, starting at
    // 0.
    EXPECT_EQ(kParameters[kParam_Volume].unit, UInt32(kAudioUnitParameterUnit_Decibels));
    EXPECT_EQ(kParameters[kParam_GrainReverse].unit, UInt32(kAudioUnitParameterUnit_Boolean));
    EXPECT_EQ(parameter(kParam_Loop), 1.0f) << "starts looping although the description reports 0";
    EXPECT_EQ(parameter(kParam_GrainSize), 0.8f);
    EXPECT_EQ(parameter(kParam_GrainSpeed), 0.4286f);

    struct Bad {
        AudioUnitScope scope;
        AudioUnitParameterID id;
    };
    // Id 21 is one past the last parameter. The other rows use ids that exist in the global scope,
    // so there it is the scope alone that must cause the refusal.
    const Bad bad[] = {{kAudioUnitScope_Global, 21},
                       {kAudioUnitScope_Input, 0},
                       {kAudioUnitScope_Output, 0},
                       {kAudioUnitScope_Group, 3},
                       {kAudioUnitScope_Part, 0}};
    for (const Bad& b : bad) {
        AudioUnitParameterInfo info{};
        // Called on the object rather than through the property API, so that what the method wrote
        // into the structure beside its error can be inspected.
        EXPECT_EQ(instrument().GetParameterInfo(b.scope, b.id, info), kAudioUnitErr_InvalidParameter)
            << "scope " << b.scope << " id " << b.id;
        EXPECT_EQ(info.flags, kAudioUnitParameterFlag_IsReadable | kAudioUnitParameterFlag_IsWritable);
        EXPECT_EQ(info.cfNameString, nullptr) << "nothing else is written";
    }
}

TEST_F(ParametersTest, VersionIsOnePointZeroPointOne)
{
    ComponentParameters request{kComponentVersionSelect, 0, nullptr};
    // The version packs the major number into the upper 16 bits and the minor and bug-fix numbers
    // into one byte each: 1 × 65536 + 0 × 256 + 1 = 65537.
    EXPECT_EQ(QuorvelTestEntry(&request, &instrument()), 65537);
    EXPECT_EQ(instrument().Version(), 65537u);
}

// A voice with a loaded sample, playing notes through the instrument.
class VoiceTest : public QuorvelFixture {
protected:
    void SetUp() override
    {
        // The base set-up has to run first, since the sample is handed to the instance it opens. A
        // test that calls open() again gets an instance without data and must hand the sample over
        // once more before notes can sound.
        QuorvelFixture::SetUp();
        handOver(stereoSine(44100));
    }
    // The engines' output of the last slice for one channel of a voice.
    static std::vector<float> rendered(const TestNote& v, bool left, UInt32 frames)
    {
        // Copies the samples out of the voice's own buffer. Take the copy before rendering again,
        // and ask for no more frames than the last slice had.
        const float* p = left ? v.renderedLeft() : v.renderedRight();
        return {p, p + frames};
    }
    static float gainFor(float volume, int velocity)
    {
        // The order of rounding matters, because several tests compare samples exactly: volume
        // times velocity is rounded to float, the factor 0.05 is applied in double, and the result
        // is rounded again. Volume 0.33 at velocity 100 gives about 1.65.
        return static_cast<float>(static_cast<double>(volume * float(velocity)) * 0.05);
    }
};

TEST_F(VoiceTest, PlaybackAndModulationPitchFollowNotePitchSmearAndBend)
{
    struct Case {
        float pitch, smear;
        UInt32 key, wheel;
        float playbackHz, modulationHz;
    };
    // Pitch moves the playback frequency and Smear the modulation frequency: 0.5 leaves it alone,
    // 1 raises it two octaves and 0 lowers it two. The wheel moves both, by (wheel - 8192) / 8192
    // × 24 semitones. In the fifth row +12 gives 880 Hz for playback, while Smear at 0 brings
    // modulation down from 880 to 220 Hz.
    const Case cases[] = {
        {0.5f, 0.5f, 69, 8192, 440.0f, 440.0f},   {0.5f, 0.5f, 81, 8192, 880.0f, 880.0f},
        {1.0f, 0.5f, 69, 8192, 1760.0f, 440.0f},  {0.0f, 1.0f, 69, 8192, 110.0f, 1760.0f},
        {0.5f, 0.0f, 69, 8192 + 4096, 880.0f, 220.0f},   // wheel +12 semitones
        {0.5f, 0.5f, 69, 0, 110.0f, 110.0f},             // wheel -24 semitones
    };
    for (const Case& c : cases) {
        setParameter(kParam_Pitch, c.pitch);
        setParameter(kParam_Smear, c.smear);
        pitchWheel(c.wheel);
        noteOn(c.key);
        ASSERT_EQ(render(64), noErr);
        TestNote* v = voiceOf(float(c.key));
        ASSERT_NE(v, nullptr);
        for (const QuorvelCore* e : {v->leftEngine(), v->rightEngine()}) {
            EXPECT_EQ(e->pitch(), c.playbackHz) << "pitch " << c.pitch << " key " << c.key << " wheel " << c.wheel;
            EXPECT_EQ(e->modPitch(), c.modulationHz) << "smear " << c.smear << " key " << c.key << " wheel " << c.wheel;
        }
        // Clears the note before the next case. Key 69 comes back in several rows, and the lookup
        // by key must not find the voice of an earlier one.
        ASSERT_EQ(AudioUnitReset(unit, kAudioUnitScope_Global, 0), noErr);
    }
}

TEST_F(VoiceTest, EveryOtherParameterReachesBothEngines)
{
    struct Setting {
        float grainSize, density, speed, envelopeType, dimension, spread, dryWet, shift, magic, depth, smooth;
        // Switches travel as floats like the other parameters, and whatever is not 0 counts as on.
        // The second row uses 0.5 for two of them to pin that down.
        float reverseFile, quantize, loop, granular, grainReverse;
    };
    // The rows differ in every column, so a setting read back below that kept its value from the
    // first row shows up in the second.
    const Setting settings[] = {
        {0.8f, 0.4472f, 0.4286f, 0.5f, 0.0f, 0.0f, 0.0f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f},
        {0.3f, 0.9f, 0.7f, 0.2f, 0.6f, 0.4f, 0.8f, 0.9f, 0.3f, 0.7f, 0.25f, 0.5f, 1.0f, 0.0f, 0.5f, 1.0f},
    };
    for (const Setting& s : settings) {
        const std::pair<AudioUnitParameterID, float> values[] = {
            {kParam_GrainSize, s.grainSize},    {kParam_GrainDensity, s.density}, {kParam_GrainSpeed, s.speed},
            {kParam_EnvelopeType, s.envelopeType}, {kParam_FXDimension, s.dimension}, {kParam_FXSpread, s.spread},
            {kParam_FXDryWet, s.dryWet},        {kParam_FrequencyShift, s.shift}, {kParam_Magic, s.magic},
            {kParam_Depth, s.depth},            {kParam_Smooth, s.smooth},       {kParam_ReverseFile, s.reverseFile},
            {kParam_GrainQuantize, s.quantize}, {kParam_Loop, s.loop},           {kParam_GranularMode, s.granular},
            {kParam_GrainReverse, s.grainReverse}};
        for (const auto& [id, value] : values)
            setParameter(id, value);
        noteOn(60);
        ASSERT_EQ(render(32), noErr);
        TestNote* v = voiceOf(60.0f);
        ASSERT_NE(v, nullptr);
        for (const QuorvelCore* e : {v->leftEngine(), v->rightEngine()}) {
            // The parameter is first squeezed into 0.1 to 1 and then squared: 0.3 becomes 0.37 and
            // then 0.1369. At 0 it still leaves 0.01, so the grain size never reaches zero. The
            // sum is done in double and rounded once, as the exact comparison needs.
            const float size = float(0.9 * double(s.grainSize) + 0.1);
            EXPECT_EQ(e->grainSize(), size * size);
            // Squeezed into 0.1 to 1 like the grain size, but not squared: 0.2 arrives as 0.28.
            EXPECT_EQ(e->eType(), float(0.9 * double(s.envelopeType) + 0.1));
            EXPECT_EQ(e->speedRaw(), s.speed * s.speed);
            EXPECT_EQ(e->rndAmount(), s.magic);
            EXPECT_EQ(e->dryWet(), s.dryWet);
            EXPECT_EQ(e->spread(), s.spread);
            EXPECT_EQ(e->modDepth(), s.depth);
            EXPECT_EQ(e->modSmooth(), s.smooth);
            EXPECT_EQ(e->fileReverse(), s.reverseFile != 0.0f);
            EXPECT_EQ(e->quantize(), s.quantize != 0.0f);
            EXPECT_EQ(e->loopActive(), s.loop != 0.0f);
            EXPECT_EQ(e->granularMode(), s.granular != 0.0f) << "0.5 counts as on";
            EXPECT_EQ(e->grainReverse(), s.grainReverse != 0.0f);
            // With no loop bounds set, the loop spans the whole sample of 44100 frames.
            EXPECT_EQ(e->loopStart(), 0u);
            EXPECT_EQ(e->loopStop(), 44100u);
        }
        ASSERT_EQ(AudioUnitReset(unit, kAudioUnitScope_Global, 0), noErr);
    }
}

TEST_F(VoiceTest, AttackRampsOver220FramesThenPlaysAtVolumeTimesVelocity)
{
    setParameter(kParam_GrainSize, 0.0f);  // 10 ms grains: the engines sound at once
    noteOn(60, 100);
    ASSERT_EQ(render(512), noErr);
    TestNote* v = voiceOf(60.0f);
    ASSERT_NE(v, nullptr);
    // The output is checked against the engines' own samples, so this test judges the envelope,
    // the gain and the mixing without having to predict what the grains sound like.
    const auto engineLeft = rendered(*v, true, 512);
    const auto engineRight = rendered(*v, false, 512);
    ASSERT_GT(peak(engineLeft), 0.01) << "the engines sound from the first slice";
    const float gain = gainFor(0.33f, 100);
    EXPECT_EQ(out->channel(0)[0], 0.0f);
    for (UInt32 k = 0; k < 512; ++k) {
        // The ramp begins at exactly 0 on frame 0, passes one half at frame 110 and 219/220 at
        // frame 219. From frame 220 on the factor is 1.
        const double ramp = k < 220 ? k / 220.0 : 1.0;
        const double left = engineLeft[k] * ramp * gain;
        const double right = engineRight[k] * ramp * gain;
        // The tolerance scales with the expected sample, so quiet frames are held as tightly as
        // loud ones, and an expected 0 must be met exactly.
        ASSERT_NEAR(out->channel(0)[k], left, 1e-6 * std::fabs(left)) << k;
        ASSERT_NEAR(out->channel(1)[k], right, 1e-6 * std::fabs(right)) << k;
    }
    // The stored level stays at the last step of the ramp, although the sound is already at full
    // gain. A release starts from this stored level, so it begins at 219/220 and not at 1.
    EXPECT_FLOAT_EQ(v->Amplitude(), 219.0f / 220.0f);
}

TEST_F(VoiceTest, ReleaseFromAFinishedAttackEndsTheNoteAndFreesTheVoice)
{
    noteOn(60);
    ASSERT_EQ(render(512), noErr);
    TestNote* v = voiceOf(60.0f);
    ASSERT_NE(v, nullptr);
    noteOff(60);
    ASSERT_EQ(render(512), noErr);
    // 219/220 equals 657/660, and each frame takes off 1/660, so 145 of the 657 steps remain after
    // this slice. The note has to be still releasing here and gone within the next 512 frames.
    EXPECT_EQ(v->GetState(), UInt32(kNoteState_Released));
    const auto engineLeft = rendered(*v, true, 512);
    const float gain = gainFor(0.33f, 127);
    // The fade steps before it is applied, hence k + 1: the first released frame already plays at
    // 656/660.
    for (UInt32 k = 0; k < 512; ++k)
        ASSERT_NEAR(out->channel(0)[k], engineLeft[k] * (219.0 / 220.0 - (k + 1) / 660.0) * gain, 1e-5) << k;
    ASSERT_EQ(render(512), noErr);
    EXPECT_EQ(v->GetState(), UInt32(kNoteState_Free)) << "ended about 657 frames after the release";
    EXPECT_EQ(v->envelope().attackCounter(), 0.0f) << "the next note ramps from 0";
    ASSERT_EQ(render(512), noErr);
    EXPECT_EQ(peak(out->copy(0)), 0.0);
}

TEST_F(VoiceTest, VelocityIsTakenModulo256)
{
    MusicDeviceNoteParams params{};
    // A velocity above 127 does not fit a MIDI data byte, so the note is started through the
    // extended call, whose two arguments are pitch and velocity.
    params.argCount = 2;
    params.mPitch = 64.0f;
    params.mVelocity = 300.0f;
    NoteInstanceID id = 0;
    ASSERT_EQ(MusicDeviceStartNote(unit, kMusicNoteEvent_Unused, 0, &id, 0, &params), noErr);
    ASSERT_EQ(render(512), noErr);
    TestNote* v = voiceOf(64.0f);
    ASSERT_NE(v, nullptr);
    const auto engineLeft = rendered(*v, true, 512);
    // 300 - 256 leaves velocity 44. The check begins at frame 220, where the attack factor is
    // exactly 1, so the samples can be compared without a tolerance.
    for (UInt32 k = 220; k < 512; ++k)
        ASSERT_EQ(out->channel(0)[k], engineLeft[k] * gainFor(0.33f, 44)) << k;
}

TEST_F(VoiceTest, VolumeZeroIsSilentButReleasedNotesStillEnd)
{
    setParameter(kParam_Volume, 0.0f);
    noteOn(60);
    const auto sound = renderFor(1024);
    EXPECT_EQ(peak(sound[0]), 0.0);
    TestNote* v = voiceOf(60.0f);
    ASSERT_NE(v, nullptr);
    // Silence must not stop the envelope: with the attack finished, the 1024 frames that follow
    // exceed the 657 the release needs, so the voice has to come free.
    noteOff(60);
    renderFor(1024);
    EXPECT_EQ(v->GetState(), UInt32(kNoteState_Free));
}

TEST_F(VoiceTest, AZeroFrameSliceHandsOverControlsButLeavesTheEnvelope)
{
    noteOn(69);
    // 100 frames end inside the 220-frame attack, so the counter is still moving and a step taken
    // by the empty slice would be seen.
    ASSERT_EQ(render(100), noErr);
    TestNote* v = voiceOf(69.0f);
    ASSERT_NE(v, nullptr);
    const float counter = v->envelope().attackCounter();
    setParameter(kParam_Pitch, 1.0f);
    ASSERT_EQ(render(0), noErr);
    EXPECT_EQ(v->leftEngine()->pitch(), 1760.0f);
    EXPECT_EQ(v->rightEngine()->pitch(), 1760.0f);
    EXPECT_EQ(v->envelope().attackCounter(), counter);
    noteOff(69);
    ASSERT_EQ(render(0), noErr);
    EXPECT_EQ(v->GetState(), UInt32(kNoteState_Released)) << "nothing fades in a slice without frames";
}

TEST_F(VoiceTest, ASeventhNoteFastReleasesTheQuietestAndItEndsWithin660Frames)
{
    // 66370 is the shortest ramp of 220 frames plus a tenth of 661500, which is 15 seconds at
    // 44100 Hz.
    setParameter(kParam_Attack, 0.1f);   // a 66370-frame ramp, so the later notes are quieter
    setParameter(kParam_Release, 1.0f);  // which a fast release ignores
    const UInt32 keys[] = {60, 62, 64, 65, 67, 69};
    for (UInt32 key : keys) {
        noteOn(key);
        // A full slice between the notes staggers their ramps: by the end the first has run 24576
        // frames and the last 4096, which makes key 69 the quietest.
        ASSERT_EQ(render(4096), noErr);
    }
    TestNote* quietest = voiceOf(69.0f);
    ASSERT_NE(quietest, nullptr);
    const float level = quietest->Amplitude();
    // 4095 and not 4096, because the first frame of the ramp is at 0.
    EXPECT_NEAR(level, 4095.0 / 66370.0, 1e-7);
    noteOn(71);
    ASSERT_EQ(render(16), noErr);
    EXPECT_EQ(quietest->GetState(), UInt32(kNoteState_FastReleased));
    // The new note and the five spared ones must go on untouched. None has finished its attack, as
    // even the oldest is far from frame 66370.
    for (UInt32 key : {60u, 62u, 64u, 65u, 67u, 71u})
        EXPECT_EQ(voiceOf(float(key))->GetState(), UInt32(kNoteState_Attacked)) << key;
    // From its level the fade takes level × 660 frames, whatever Release says.
    ASSERT_EQ(render(UInt32(level * 660.0f) - 16 - 2), noErr);
    // The level of about 0.0617 times 660 gives 40.7 frames of fade. The 16 frames before and the
    // 22 just rendered make 38, so it is not over yet; four more pass the end.
    EXPECT_EQ(quietest->GetState(), UInt32(kNoteState_FastReleased));
    ASSERT_EQ(render(4), noErr);
    EXPECT_EQ(quietest->GetState(), UInt32(kNoteState_Free));
}

TEST_F(VoiceTest, AVoiceWithoutDataIsSilentAndItsReleasedNoteWaits)
{
    open(Layout{});  // a new instance without sample data
    noteOn(60);
    const auto sound = renderFor(2048);
    EXPECT_EQ(peak(sound[0]), 0.0);
    noteOff(60);
    // Far more than the 660 frames a full release takes at the shortest setting, so an envelope
    // that ran without data would have freed the voice by now.
    renderFor(4096);
    TestNote* v = voiceOf(60.0f);
    ASSERT_NE(v, nullptr) << "a released note of a voice without data never ends by itself";
    EXPECT_EQ(v->GetState(), UInt32(kNoteState_Released));
}

class BusLayoutTest : public VoiceTest {};

TEST_F(BusLayoutTest, AMonoBusGetsTheLeftEngineWhileBothRender)
{
    open(Layout{44100.0, 1});
    handOver(stereoSine(44100));
    noteOn(60);
    ASSERT_EQ(render(512), noErr);
    // The second slice is the one compared. The attack ended in the first, so the match can be
    // exact from frame 0.
    ASSERT_EQ(render(512), noErr);
    TestNote* v = voiceOf(60.0f);
    ASSERT_NE(v, nullptr);
    const auto engineLeft = rendered(*v, true, 512);
    EXPECT_GT(peak(rendered(*v, false, 512)), 0.01) << "the right engine still renders";
    for (UInt32 k = 0; k < 512; ++k)
        ASSERT_EQ(out->channel(0)[k], engineLeft[k] * gainFor(0.33f, 127)) << k;
}

// The voices mix into at most two channels: a wider output is refused when it is
// set, and the format stays as it was.
TEST_F(BusLayoutTest, OutputsOfMoreThanTwoChannelsAreRefused)
{
    // The last argument leaves the instance uninitialised, so that formats can be tried first. The
    // test initialises it itself further down, once the refusals are checked.
    open(Layout{44100.0, 2, 4096, false});
    for (UInt32 channels : {3u, 4u, 8u}) {
        const AudioStreamBasicDescription wide = AUIOElement::CanonicalFormat(44100.0, channels);
        EXPECT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &wide,
                                       sizeof wide),
                  kAudioUnitErr_FormatNotSupported)
            << channels;
    }
    AudioStreamBasicDescription format{};
    UInt32 size = sizeof format;
    ASSERT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &format, &size),
              noErr);
    EXPECT_EQ(format.mChannelsPerFrame, 2u);
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);

    // A voice handed a wider bus all the same answers an error and changes nothing.
    handOver(stereoSine(44100));
    noteOn(60);
    ASSERT_EQ(render(512), noErr);
    TestNote* v = voiceOf(60.0f);
    ASSERT_NE(v, nullptr);
    // Goes straight to the voice, since the instrument's own output cannot be made three channels
    // wide.
    Buffers three(3, 64);
    AudioBufferList* busses[] = {&three.list()};
    EXPECT_EQ(v->Render(0, 64, busses, 1), -1);
}

// The instrument's memory grows with the rate: rates outside what it plays are refused
// by its format check, through the stream format and the sample-rate property alike,
// and the format stays as it was.
TEST_F(BusLayoutTest, RatesOutsideWhatTheInstrumentPlaysAreRefused)
{
    open(Layout{44100.0, 2, 4096, false});
    // The first two lie 1 Hz outside the limits accepted at the end of this test. NaN fails every
    // ordered comparison, so a check for "too low or too high" would let it pass; the check has to
    // ask whether the rate is inside.
    for (double rate : {7999.0, 768001.0, 4e6, 1e9, 0.0, -48000.0, std::nan("")}) {
        const AudioStreamBasicDescription format = AUIOElement::CanonicalFormat(rate, 2);
        EXPECT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &format,
                                       sizeof format),
                  kAudioUnitErr_FormatNotSupported)
            << rate;
        const OSStatus viaRate =
            AudioUnitSetProperty(unit, kAudioUnitProperty_SampleRate, kAudioUnitScope_Output, 0, &rate, sizeof rate);
        // Either error is accepted, because the property may turn a rate down as a value before
        // the format check sees it.
        EXPECT_TRUE(viaRate == kAudioUnitErr_FormatNotSupported || viaRate == kAudioUnitErr_InvalidPropertyValue)
            << rate << ": " << viaRate;
        AudioStreamBasicDescription now{};
        UInt32 size = sizeof now;
        ASSERT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &now, &size),
                  noErr);
        EXPECT_EQ(now.mSampleRate, 44100.0) << rate;
    }
    // Both limits belong to the accepted range.
    for (double rate : {8000.0, 768000.0}) {
        const AudioStreamBasicDescription format = AUIOElement::CanonicalFormat(rate, 2);
        EXPECT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &format,
                                       sizeof format),
                  noErr)
            << rate;
    }
}

// Values a host should never send still give finite sound and releases that run down.
// Whatever lies beyond the range is stored as its nearest end: negative values as 0
// (the shortest release), larger ones as 1 (the 15-second release); NaN is refused and
// the value before it (0 here) stays.
TEST_F(VoiceTest, ParameterValuesOutsideTheRangeKeepEverythingFinite)
{
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float value;
        bool shortestRelease;
    };
    const Case cases[] = {{std::numeric_limits<float>::quiet_NaN(), true}, {-inf, true}, {-1.0f, true},
                          {-1e-3f, true}, {inf, false}, {5.0f, false}, {1e30f, false}};
    for (const Case& c : cases) {
        // All parameters take the same extreme value together, so the engines meet the combination
        // and not just one odd setting. Each is set to 0 first, which gives the refused NaN a
        // known value to leave in place.
        for (const ParameterSpec& p : kParameters) {
            setParameter(p.id, 0.0f);
            EXPECT_EQ(AudioUnitSetParameter(unit, p.id, kAudioUnitScope_Global, 0, c.value, 0),
                      std::isnan(c.value) ? kAudioUnitErr_InvalidParameterValue : noErr);
        }
        noteOn(60);
        // Short slices: such values make the engines start a long grain every frame.
        const auto sound = renderFor(512, 256);
        ASSERT_TRUE(allFinite(sound[0]) && allFinite(sound[1])) << c.value;
        TestNote* v = voiceOf(60.0f);
        ASSERT_NE(v, nullptr) << c.value;
        const float level = v->Amplitude();
        EXPECT_TRUE(std::isfinite(level) && level >= 0.0f) << c.value;
        noteOff(60);
        // The shortest release needs at most 660 frames, so 1024 are enough to see it end.
        const UInt32 tailFrames = c.shortestRelease ? 1024 : 512;
        const auto tail = renderFor(tailFrames, 256);
        ASSERT_TRUE(allFinite(tail[0]) && allFinite(tail[1])) << c.value;
        if (c.shortestRelease) {
            EXPECT_EQ(v->GetState(), UInt32(kNoteState_Free)) << "the release ends for " << c.value;
        } else {
            EXPECT_EQ(v->GetState(), UInt32(kNoteState_Released)) << c.value;
            // From full level the longest release would take 660 + 661500 = 662160 frames, so 512
            // frames lower the level by about 0.00077.
            EXPECT_NEAR(v->Amplitude(), level - tailFrames / (660.0 + 661500.0), 1e-6) << c.value;
        }
        // Key 60 is played again in the next case, and a note still in its long release must not
        // be found in its place.
        ASSERT_EQ(AudioUnitReset(unit, kAudioUnitScope_Global, 0), noErr);
    }
}

class LongSliceTest : public VoiceTest {
protected:
    void SetUp() override
    {
        // Calls the base set-up directly and skips the one of VoiceTest, whose sample would be
        // lost when the instance is opened again for slices of 8192 frames.
        QuorvelFixture::SetUp();
        open(Layout{44100.0, 2, 8192});
        handOver(stereoSine(44100));
    }
};

TEST_F(LongSliceTest, SlicesLongerThan4096FramesRenderWhole)
{
    noteOn(60);
    ASSERT_EQ(render(8192), noErr);
    TestNote* v = voiceOf(60.0f);
    ASSERT_NE(v, nullptr);
    // Checked before the copy below, which reads 8192 samples and would run past the end of a
    // shorter buffer.
    ASSERT_GE(v->renderFrames(), 8192u);
    const auto engineLeft = rendered(*v, true, 8192);
    const std::vector<float> secondHalf(engineLeft.begin() + 4096, engineLeft.end());
    // The comparison that follows sets the output against the same buffer, so it would also hold
    // if both stayed silent after frame 4096. This line rules that out.
    EXPECT_GT(peak(secondHalf), 0.01);
    for (UInt32 k = 220; k < 8192; ++k)
        ASSERT_EQ(out->channel(0)[k], engineLeft[k] * gainFor(0.33f, 127)) << k;
}

} // namespace
} // namespace qtest
