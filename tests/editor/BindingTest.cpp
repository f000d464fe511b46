// The editor bound to the real instrument: controls set parameters with their gesture
// notices and read-outs, changes from elsewhere move the controls, the loop region and
// the reverse switch reach the instrument, and teardown leaves it alone.

#include "EditorFixture.h"

#include "editor/FaceLayout.h"
#include "editor/LoopView.h"
#include "editor/VLButton.h"
#include "editor/VLKnob.h"
#include "editor/WaveView.h"
#include "plugin/QuorvelParameters.h"
#include "plugin/QuorvelProperties.h"

#include <cmath>

namespace editortest {
namespace {

namespace ui = quorvel::ui;
using namespace quorvel;

// Gives the point at which to click a button. The knob tests aim near minY instead, because the
// small toggles lie over the far end of some knob frames.
ui::Point centreOf(const ui::View* v)
{
    const ui::Rect f = v->frame();
    return {f.midX(), f.midY()};
}

TEST_F(EditorTest, OpeningSetsEveryControlFromTheInstrumentAndChangesNothing)
{
    // Set before the editor exists, so the controls can only get these values by reading the
    // instrument as they open.
    setParameterAsHost(kParam_Volume, 0.25f);
    setParameterAsHost(kParam_GrainQuantize, 0.5f);
    setParameterAsHost(kParam_Loop, 0.0f);
    setParameterAsHost(kParam_GranularMode, 1.0f);
    deliverEvents();
    // Created after the delivery above, so it records only what opening causes; the delivery after
    // openEditor lets any such notice arrive before the list is checked for being empty.
    EventRecorder host(unit);
    openEditor();
    deliverEvents();

    EXPECT_FLOAT_EQ(view->knobFor(kParam_Volume)->getKnobValue(), 0.25f);
    EXPECT_FLOAT_EQ(view->knobFor(kParam_GrainSize)->getKnobValue(), 0.8f);
    EXPECT_FLOAT_EQ(view->knobFor(kParam_GrainSpeed)->getKnobValue(), 0.4286f);
    EXPECT_FLOAT_EQ(view->knobFor(kParam_Pitch)->getKnobValue(), 0.5f);
    // 0.5 shows as off on the button, while the speed read-out treats it as quantized.
    EXPECT_EQ(view->buttonFor(kParam_GrainQuantize)->getButtonValue(), 0);
    EXPECT_FLOAT_EQ(view->quantizeState(), 0.5f);
    EXPECT_EQ(view->buttonFor(kParam_Loop)->getButtonValue(), 0);
    EXPECT_EQ(view->buttonFor(kParam_GranularMode)->getButtonValue(), 1);
    EXPECT_FLOAT_EQ(view->granularModeState(), 1.0f);
    EXPECT_EQ(readoutText(), "No File Loaded\n Press Load \n Or Drag a sound file on the loop area");
    EXPECT_DOUBLE_EQ(view->sampleRate(), 44100.0);
    EXPECT_TRUE(host.events.empty()) << "opening the editor sets no parameter";
    EXPECT_FLOAT_EQ(parameter(kParam_Volume), 0.25f);
}

TEST_F(EditorTest, KnobsSetTheirParametersAndWriteTheirReadouts)
{
    openEditor();
    struct Case {
        AudioUnitParameterID param;
        float value;
        const char* readout;
    };
    // A press and a drag event without movement: the knob posts its value as it is.
    const Case cases[] = {
        {kParam_GrainSize, 0.5f, "\n grain size \n 83 msecs \n"},
        {kParam_GrainDensity, 1.0f, "\n grain density \n 400.0 %\n"},
        {kParam_GrainSpeed, 0.0f, "\n grain speed \n 10.00 %\n"},
        {kParam_EnvelopeType, 0.25f, "\n envelope type \n 0.25"},
        {kParam_FXDimension, 0.5f, "\n dimension amount\n 0.50"},
        {kParam_FXSpread, 0.75f, "\n spread amount \n 0.75"},
        {kParam_FXDryWet, 0.5f, "\n dry/wet \n 0.50"},
        {kParam_FrequencyShift, 0.25f, "\n freq shift \n 0.25"},
        {kParam_Magic, 1.0f, "\n magnetic wizard \n 1.00"},
        {kParam_Volume, 0.5f, "\n volume \n -3.01 dB \n"},
        {kParam_Attack, 0.5f, "\n attack \n 7.50  sec \n"},
        {kParam_Release, 0.25f, "\n release \n 3.75  sec \n"},
        {kParam_Pitch, 0.75f, "\n pitch \n 12.0  sem \n"},
        {kParam_Smear, 0.25f, "\n smear \n -50.0  % \n"},
        {kParam_Depth, 0.5f, "\n depth \n 50.0  % \n"},
        {kParam_Smooth, 1.0f, "\n smooth \n 100.0  % \n"},
    };
    // The volume text is 10·log10 of the value, so 0.5 reads −3.01 dB; attack and release both
    // scale by 15 seconds, 0.5 giving 7.50 and 0.25 giving 3.75.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.readout);
        VLKnob* knob = view->knobFor(c.param);
        knob->setKnobValue(c.value);
        // Inside the knob, clear of its neighbours and the toggles.
        const ui::Point p{knob->frame().midX(), knob->frame().minY() + 20};
        // Lets time pass so that this press does not pair with the previous one into a double
        // click, which the volume test makes from two presses without a gap.
        input->advanceTime(1.0);
        input->mouseDown(p);
        input->mouseDragged(p);
        input->mouseUp(p);
        EXPECT_FLOAT_EQ(parameter(c.param), c.value);
        EXPECT_EQ(readoutText(), c.readout);
    }
}

TEST_F(EditorTest, ADragFramesItsValuesWithGestureNoticesASecondListenerSees)
{
    openEditor();
    EventRecorder host(unit);
    VLKnob* knob = view->knobFor(kParam_FXSpread);
    // Starting from 0, the end value is just the drag distance over the knob's frame count.
    knob->setKnobValue(0.0f);
    drag(ui::Point{knob->frame().midX(), knob->frame().minY() + 20}, 40.0, 10);
    deliverEvents();

    // Every drag step sends its own begin notice with its value; the release one end.
    EXPECT_EQ(host.count(kAudioUnitEvent_BeginParameterChangeGesture, kParam_FXSpread), 10);
    EXPECT_EQ(host.count(kAudioUnitEvent_ParameterValueChange, kParam_FXSpread), 10);
    EXPECT_EQ(host.count(kAudioUnitEvent_EndParameterChangeGesture, kParam_FXSpread), 1);
    ASSERT_FALSE(host.events.empty());
    // The counts alone would also pass with the notices in a wrong order, so the first and last
    // are checked as well.
    EXPECT_EQ(host.events.front().type, kAudioUnitEvent_BeginParameterChangeGesture);
    EXPECT_EQ(host.events.back().type, kAudioUnitEvent_EndParameterChangeGesture);
    const float expected = 40.0f / float(quorvel::face::kStandardKnobFrames);
    EXPECT_NEAR(parameter(kParam_FXSpread), expected, 1e-5);
    EXPECT_EQ(host.events.size(), 21u) << "nothing else was set";
}

TEST_F(EditorTest, ADoubleClickResetsVolumeAndTheKnobFollowsTheListener)
{
    openEditor();
    // Moves the knob away from the reset value, and the ASSERT below confirms it, so that the
    // later move to 0.33 can be seen.
    setParameterAsHost(kParam_Volume, 0.9f);
    deliverEvents();
    EventRecorder host(unit);
    VLKnob* knob = view->knobFor(kParam_Volume);
    ASSERT_FLOAT_EQ(knob->getKnobValue(), 0.9f);
    // Only the volume knob covers this point: its frame runs from x 948 to 1038, and its
    // neighbour's ends at 959.
    const ui::Point p{1000, 400};
    input->advanceTime(1.0);
    input->mouseDown(p);
    input->mouseUp(p);
    // No time passes between the two presses, which makes them a double click.
    input->mouseDown(p);
    input->mouseUp(p);

    EXPECT_FLOAT_EQ(parameter(kParam_Volume), 0.33f);
    EXPECT_EQ(readoutText(), "\n volume \n -4.81 dB \n");
    EXPECT_FLOAT_EQ(knob->getKnobValue(), 0.9f) << "the handler does not move the knob";
    deliverEvents();
    EXPECT_FLOAT_EQ(knob->getKnobValue(), 0.33f);
    // The reset sends its value without a begin notice, and each of the two releases sends an end
    // notice, as a plain click on a knob does.
    EXPECT_EQ(host.count(kAudioUnitEvent_BeginParameterChangeGesture, kParam_Volume), 0);
    EXPECT_EQ(host.count(kAudioUnitEvent_EndParameterChangeGesture, kParam_Volume), 2);
    EXPECT_EQ(host.count(kAudioUnitEvent_ParameterValueChange, kParam_Volume), 1);
}

TEST_F(EditorTest, SwitchesSetTheirParametersAndTwoOfThemSayTheirMode)
{
    openEditor();
    VLButton* mode = view->buttonFor(kParam_GranularMode);
    // The parameter is expected to start at 0: the first click must give 1 and the second 0.
    click(centreOf(mode));
    EXPECT_EQ(readoutText(), "\n Granulation Mode : \n free\n");
    EXPECT_FLOAT_EQ(parameter(kParam_GranularMode), 1.0f);
    click(centreOf(mode));
    EXPECT_EQ(readoutText(), "\n Granulation Mode : \n fixed\n");
    EXPECT_FLOAT_EQ(parameter(kParam_GranularMode), 0.0f);

    click(centreOf(view->buttonFor(kParam_GrainReverse)));
    EXPECT_EQ(readoutText(), "\n Reverse Grain Mode : \n on\n");
    EXPECT_FLOAT_EQ(parameter(kParam_GrainReverse), 1.0f);

    // These switches write no text, so the message left by the reverse switch must survive all
    // three clicks.
    for (AudioUnitParameterID id : {kParam_GrainQuantize, kParam_Loop, kParam_ReverseFile}) {
        SCOPED_TRACE(id);
        const float before = parameter(id);
        click(centreOf(view->buttonFor(id)));
        EXPECT_EQ(readoutText(), "\n Reverse Grain Mode : \n on\n") << "no read-out of its own";
        EXPECT_NE(parameter(id), before);
    }
    deliverEvents();
    EXPECT_FLOAT_EQ(view->quantizeState(), parameter(kParam_GrainQuantize));
}

TEST_F(EditorTest, ChangesFromTheHostMoveControlsButNotTheReadout)
{
    openEditor();
    // Puts a known text in the read-out, so that a host change overwriting it would show.
    click(centreOf(view->buttonFor(kParam_GranularMode)));
    const std::string readout = readoutText();
    setParameterAsHost(kParam_Volume, 0.6f);
    setParameterAsHost(kParam_GrainQuantize, 0.5f);
    // The button stays at 1 after this, in contrast to the opening test, where a 0 set beforehand
    // is shown.
    setParameterAsHost(kParam_Loop, 0.0f);
    deliverEvents();
    EXPECT_FLOAT_EQ(view->knobFor(kParam_Volume)->getKnobValue(), 0.6f);
    EXPECT_EQ(view->buttonFor(kParam_GrainQuantize)->getButtonValue(), 0);
    EXPECT_FLOAT_EQ(view->quantizeState(), 0.5f);
    EXPECT_EQ(view->buttonFor(kParam_Loop)->getButtonValue(), 1) << "Loop is not followed";
    EXPECT_EQ(readoutText(), readout);
}

TEST_F(EditorTest, TheLayoutPutsEveryControlWhereTheFaceShowsIt)
{
    openEditor();
    struct Place {
        AudioUnitParameterID param;
        double x, y;
    };
    // Parameters go by number here. Frames are 90 wide, but neighbours can start 80 apart, so
    // those at 6–96 and 86–176 share a strip of 10, which the overlap test clicks.
    const Place knobs[] = {{0, 948, 380}, {1, 6, 225},   {3, 86, 225},  {2, 166, 225}, {4, 246, 225},
                           {5, 709, 225}, {6, 789, 225}, {7, 949, 225}, {8, 869, 225}, {9, 869, 380},
                           {15, 709, 380}, {16, 789, 380}, {17, 326, 225}, {18, 436, 225}, {19, 517, 225},
                           {20, 596, 225}};
    for (const Place& k : knobs)
        EXPECT_EQ(view->knobFor(k.param)->frame(), (ui::Rect{k.x, k.y, 90, 90})) << k.param;
    EXPECT_EQ(view->buttonFor(11)->frame(), (ui::Rect{182, 350, 90, 40}));
    // The two 26 by 26 toggles lie across knob frames: this one, x 160–186 from y 291, meets the
    // knobs at 86–176 and 166–256, which reach y 315.
    EXPECT_EQ(view->buttonFor(13)->frame(), (ui::Rect{160, 291, 26, 26}));
    EXPECT_EQ(view->buttonFor(10)->frame(), (ui::Rect{92, 350, 90, 40}));
    EXPECT_EQ(view->buttonFor(12)->frame(), (ui::Rect{272, 350, 90, 40}));
    EXPECT_EQ(view->buttonFor(14)->frame(), (ui::Rect{80, 291, 26, 26}));
    EXPECT_EQ(view->waveView()->frame(), (ui::Rect{0, 1, 1050, 187}));
    EXPECT_EQ(view->loopRegionView()->frame(), (ui::Rect{0, 4, 1050, 187}));
    EXPECT_EQ(view->bounds(), (ui::Rect{0, 0, view->frame().width(), view->frame().height()}));
    // 470 is where the second row of knobs ends, 380 + 90; the height may be larger, while the
    // width is exact.
    EXPECT_GE(view->frame().height(), 470.0);
    EXPECT_EQ(view->frame().width(), 1050.0);
}

TEST_F(EditorTest, OverlappingControlsGiveTheClickToTheOneAddedLater)
{
    openEditor();
    EventRecorder host(unit);
    struct Case {
        ui::Point at;
        AudioUnitParameterID param;
    };
    // The points at x 950, 958.5, 91 and 955 lie in two knob frames and show which one wins; 1000
    // and 40 lie in one. At 950 the frames 869–959 and 948–1038 both match, and Magic gets the
    // click.
    const Case knobs[] = {
        {{950, 400}, kParam_Magic},   {{1000, 400}, kParam_Volume},       {{958.5, 400}, kParam_Magic},
        {{91, 250}, kParam_GrainDensity}, {{955, 250}, kParam_FrequencyShift}, {{40, 250}, kParam_GrainSize},
    };
    for (const Case& c : knobs) {
        SCOPED_TRACE(c.param);
        host.clear();
        click(c.at);
        deliverEvents();
        // A plain click on a knob sends one end-gesture notice for it and nothing else.
        ASSERT_EQ(host.events.size(), 1u);
        EXPECT_EQ(host.events[0].type, kAudioUnitEvent_EndParameterChangeGesture);
        EXPECT_EQ(host.events[0].param, c.param);
    }
    // Each of these points lies in a toggle and in two knob frames, and the single value change
    // shows that the toggle alone got the click.
    const Case switches[] = {{{170, 300}, kParam_GranularMode}, {{90, 300}, kParam_GrainReverse}};
    for (const Case& c : switches) {
        SCOPED_TRACE(c.param);
        host.clear();
        click(c.at);
        deliverEvents();
        ASSERT_EQ(host.events.size(), 1u);
        EXPECT_EQ(host.events[0].type, kAudioUnitEvent_ParameterValueChange);
        EXPECT_EQ(host.events[0].param, c.param);
    }
}

TEST_F(EditorTest, ClosingTheEditorLeavesTheInstrumentAsItWas)
{
    openEditor();
    click(centreOf(view->buttonFor(kParam_GranularMode)));
    deliverEvents();
    const float mode = parameter(kParam_GranularMode);
    AUEventListenerRef listener = view->eventListener();
    ASSERT_NE(listener, nullptr);
    // Kept as a plain address: once the editor is closed it serves only as a lookup key and is not
    // dereferenced.
    const void* observer = view;
    // Without a registration to begin with, the zero count at the end would prove nothing.
    ASSERT_GT(ui::NotificationCenter::defaultCenter().registrationCount(observer), 0u);
    closeEditor();
    // The editor's listener is gone; changes after it reach nobody and break nothing.
    AudioUnitEvent e{};
    e.mEventType = kAudioUnitEvent_ParameterValueChange;
    e.mArgument.mParameter = {unit, kParam_Volume, kAudioUnitScope_Global, 0};
    // Adding to the listener has to fail, which shows that closing disposed of it.
    EXPECT_NE(AUEventListenerAddEventType(listener, nullptr, &e), noErr);
    setParameterAsHost(kParam_Volume, 0.7f);
    const UInt32 bounds[2] = {0, 0};
    // Sets the loop region as well, so that both a parameter and a property change while no editor
    // is open; the delivery after it would reach a leftover listener.
    AudioUnitSetProperty(unit, kQuorvelProperty_LoopBounds, kAudioUnitScope_Global, 0, bounds, sizeof bounds);
    deliverEvents();
    EXPECT_FLOAT_EQ(parameter(kParam_GranularMode), mode);
    EXPECT_FLOAT_EQ(parameter(kParam_Volume), 0.7f);
    EXPECT_EQ(ui::NotificationCenter::defaultCenter().registrationCount(observer), 0u);
}

} // namespace
} // namespace editortest
