// Sound files into the editor and on to the instrument: the Load button, drops, what
// the read-out says, the hand-over's four property sets, the loop region and the
// reverse switch, and the faults a decode can meet.

#include "EditorFixture.h"
#include "RecordingUnit.h"
#include "ScratchFolder.h"

#include "editor/LoopView.h"
#include "editor/VLButton.h"
#include "editor/VLKnob.h"
#include "editor/WaveView.h"
#include "platform/cf/CFString.h"
#include "platform/ui/OpenPanel.h"
#include "plugin/QuorvelParameters.h"
#include "plugin/QuorvelProperties.h"

#include <filesystem>
#include <fstream>

namespace editortest {
namespace {

namespace ui = quorvel::ui;
using namespace quorvel;

// The open panel answers with the given file (or is cancelled), for one test.
class PanelAnswer {
public:
    // Setting a responder returns the one it replaces, which is kept so that the destructor can
    // put it back. The object must therefore stay alive until the click that opens the panel is
    // over. An empty path plays the cancel button and leaves chosen untouched.
    explicit PanelAnswer(std::string path)
    {
        previous_ = ui::OpenPanel::setResponderForTesting(
            [path](const ui::OpenPanel& panel, std::vector<std::string>& chosen) {
                EXPECT_FALSE(panel.allowsMultipleSelection());
                if (path.empty())
                    return int(ui::kModalResponseCancel);
                chosen = {path};
                return int(ui::kModalResponseOK);
            });
    }
    ~PanelAnswer() { ui::OpenPanel::setResponderForTesting(previous_); }

private:
    ui::OpenPanel::Responder previous_;
};

// Reads the path in two steps, first its length and then that many bytes. A failed length read and
// a length of zero both give an empty string, so a test cannot tell them apart here.
std::string instrumentPath(AudioUnit unit)
{
    UInt32 length = 0, size = 4;
    if (AudioUnitGetProperty(unit, kQuorvelProperty_FilePathLength, kAudioUnitScope_Global, 0, &length, &size) !=
            noErr ||
        length == 0)
        return {};
    std::string bytes(length, '\0');
    // The size goes in as the room in the buffer, so it has to change from the 4 of the first read
    // to the length just learned.
    size = length;
    AudioUnitGetProperty(unit, kQuorvelProperty_FilePath, kAudioUnitScope_Global, 0, bytes.data(), &size);
    return bytes;
}

// The status is not looked at: b starts at zero, so a read that writes nothing comes out as {0,
// 0}. The bounds count frames, not interleaved floats.
std::array<UInt32, 2> instrumentLoop(AudioUnit unit)
{
    UInt32 b[2] = {0, 0};
    UInt32 size = 8;
    AudioUnitGetProperty(unit, kQuorvelProperty_LoopBounds, kAudioUnitScope_Global, 0, b, &size);
    return {b[0], b[1]};
}

const ui::Point kLoadButton{50, 370};

class LoadingTest : public EditorTest {
protected:
    // Declared before dir because members are initialised in the order they are declared, and dir
    // takes its text from this folder.
    const quorvel::test::ScratchFolder scratch;
    const std::string dir = scratch.path().string();
};

TEST_F(LoadingTest, TheLoadButtonDecodesShowsAndHandsTheFileOver)
{
    const std::string file = writeTestWav(dir + "/loop.wav", 22050);
    openEditor();
    {
        // The inner block limits the answer to this one click; the second block below installs a
        // different one.
        PanelAnswer answer(file);
        click(kLoadButton);
    }
    EXPECT_EQ(readoutText(), "loop.wav");
    EXPECT_TRUE(view->holdsAudioData());
    // The length counts floats: 22050 frames of two channels make 44100. The loop bounds below
    // stay in frames and so end at 22050.
    EXPECT_EQ(view->sampleBuffer().interleavedLength, 44100u);
    EXPECT_EQ(instrumentPath(unit), file);
    EXPECT_EQ(instrumentLoop(unit), (std::array<UInt32, 2>{0, 22050}));
    // The instrument already has the bounds at this point. The view's copy is checked only after
    // the queued events have run, because it is the instrument's announcement that is being
    // tested.
    deliverEvents();
    EXPECT_EQ(view->loopBounds(), (std::array<UInt32, 2>{0, 22050})) << "the announcement came back";

    // Cancelling the panel changes nothing.
    {
        PanelAnswer cancel("");
        click(kLoadButton);
    }
    EXPECT_EQ(readoutText(), "loop.wav");
    EXPECT_EQ(instrumentPath(unit), file);
}

TEST_F(LoadingTest, OneDroppedFileLoadsAndTheDropIsStillAnsweredNo)
{
    const std::string file = writeTestWav(dir + "/dropped.wav", 8000);
    openEditor();
    LogCapture log;
    // Over a knob: the whole face takes drops.
    auto result = input->dropFiles(ui::Point{50, 260}, {file});
    // The operation offered as the drag enters and the answer to the drop are separate results:
    // copy is offered, yet accepted stays false even though the file loads.
    EXPECT_EQ(result.enteredOperation, unsigned(ui::kDragOperationCopy));
    EXPECT_FALSE(result.accepted);
    EXPECT_EQ(readoutText(), "dropped.wav");
    EXPECT_EQ(instrumentPath(unit), file);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], "Drag Action Returned :" + file + ".\n");

    const std::string other = writeTestWav(dir + "/other.wav", 8000);
    // The file already loaded is second in this list, so the unchanged path alone could hide a
    // load of the last file; other.wav in first place and the read-out cover the rest.
    result = input->dropFiles(ui::Point{500, 100}, {other, file});
    EXPECT_FALSE(result.accepted);
    EXPECT_EQ(instrumentPath(unit), file) << "two files at once load nothing";
    EXPECT_EQ(readoutText(), "dropped.wav");
}

TEST_F(LoadingTest, TheHandOverSendsSamplesPathLengthAndBoundsInThisOrder)
{
    // The stand-in instrument logs every property set.
    AudioComponentInstanceDispose(unit);
    // The fixture's unit is swapped before openEditor, so the editor binds to the recording one
    // and all its property sets reach the log.
    ASSERT_EQ(AudioComponentInstanceNew(recordingUnitComponent(), &unit), noErr);
    // The script is shared by all recording units, so entries from an earlier test would still be
    // in the list without this reset.
    recordingScript() = {};
    openEditor();
    const std::string file = writeTestWav(dir + "/order.wav", 1000);
    input->dropFiles(ui::Point{500, 100}, {file});
    // The numbers are byte sizes: 1000 frames x 2 channels x 4 bytes make 8000 for the samples.
    // The path is passed as a CFStringRef, so its 8 is the size of a pointer, and the text's own
    // length follows as a separate property.
    const std::vector<std::string> expected = {
        "audio data 8000",
        "file path " + file + " 8",
        "file path length " + std::to_string(file.size()),
        "loop bounds 0 1000",
    };
    EXPECT_EQ(recordingScript().propertySets, expected);
}

TEST_F(LoadingTest, AFileThatDoesNotDecodeSendsNothingAndKeepsThePreviousSample)
{
    AudioComponentInstanceDispose(unit);
    ASSERT_EQ(AudioComponentInstanceNew(recordingUnitComponent(), &unit), noErr);
    recordingScript() = {};
    openEditor();
    const std::string good = writeTestWav(dir + "/good.wav", 3000);
    input->dropFiles(ui::Point{500, 100}, {good});
    // Four sets are one complete hand-over. The same count after each failing file below shows
    // that not even part of a second one was sent.
    ASSERT_EQ(recordingScript().propertySets.size(), 4u);
    // A borrowed pointer, kept only for comparing: the view owns the buffer. An equal address
    // later proves that the buffer was neither replaced nor copied.
    const float* samples = view->sampleBuffer().data.get();

    // A file at 1 Hz would decode to (44100 + 1) x its length: no buffer for that.
    const std::string absurd = dir + "/one-hertz.wav";
    {
        std::ofstream f(absurd);
    }
    writeTestWav(absurd, 20000, 1);
    const std::string text = dir + "/notes.wav";
    std::ofstream(text) << "not a sound\n";
    // The three files fail at different points: one cannot be opened, one opens but is no sound
    // file, and one is a valid sound file whose buffer would be too large.
    const std::string cases[] = {dir + "/missing.wav", text, absurd};
    for (const std::string& path : cases) {
        SCOPED_TRACE(path);
        input->dropFiles(ui::Point{500, 100}, {path});
        // The space after the line break belongs to the message of a full load. A display-only
        // load, as on reopening the editor, leaves it out, so the two texts must not be merged.
        EXPECT_EQ(readoutText(), "failed to load audio file :\n " + path);
        // The flag goes to false while the old buffer stays in place, so a buffer that is present
        // does not mean the view counts as holding audio. The 6000 floats below are the 3000
        // frames of good.wav.
        EXPECT_FALSE(view->holdsAudioData());
        EXPECT_EQ(view->sampleBuffer().data.get(), samples) << "the previous sample stays";
        EXPECT_EQ(view->sampleBuffer().interleavedLength, 6000u);
        EXPECT_EQ(recordingScript().propertySets.size(), 4u) << "nothing goes to the instrument";
        EXPECT_EQ(recordingScript().storedPath, good);
    }
}

TEST_F(LoadingTest, WithoutTheInstrumentsRateTheEditorDecodesAt44100AndSaysSo)
{
    AudioComponentInstanceDispose(unit);
    ASSERT_EQ(AudioComponentInstanceNew(recordingUnitComponent(), &unit), noErr);
    recordingScript() = {};
    // Has to be set before openEditor, since the message is expected as soon as the editor is
    // open, before any file is loaded.
    recordingScript().failSampleRate = true;
    openEditor();
    EXPECT_EQ(readoutText(), "failed to get the sample rate. \n auto set : 44100Hz");
    EXPECT_DOUBLE_EQ(view->sampleRate(), 44100.0);
    const std::string file = writeTestWav(dir + "/at48.wav", 4800, 48000);
    input->dropFiles(ui::Point{500, 100}, {file});
    EXPECT_EQ(readoutText(), "at48.wav");
    // 4800 frames at 48000 Hz last 0.1 s, which is 4410 frames at 44100 Hz. The margin of two
    // frames allows for rounding at the ends of the rate conversion.
    EXPECT_NEAR(view->sampleBuffer().frameCount(), 4410.0, 2.0);
}

TEST_F(LoadingTest, AFailedParameterReadEndsTheSynchronisationNotTheHost)
{
    AudioComponentInstanceDispose(unit);
    ASSERT_EQ(AudioComponentInstanceNew(recordingUnitComponent(), &unit), noErr);
    recordingScript() = {};
    // Set before the editor opens, because the parameters are read while it opens. The read that
    // fails lies between FXSpread and FrequencyShift, which is why those two knobs are checked
    // below.
    recordingScript().failingReads = {kParam_FXDryWet};
    LogCapture log;
    openEditor();
    ASSERT_NE(view, nullptr) << "the editor still opens";
    bool logged = false;
    // Searches all lines for the marker instead of expecting it at a fixed place, so other log
    // output does not break the test.
    for (const std::string& line : log.lines)
        logged = logged || line.find("[Quorvel_UIView priv_synchronizeUIWithParameterValues] (x.1)") !=
                               std::string::npos;
    EXPECT_TRUE(logged);
    // Read before the failure: set; after it: still at the knob's starting value.
    EXPECT_FLOAT_EQ(view->knobFor(kParam_FXSpread)->getKnobValue(), 0.0f);
    // The 0.1 is what a knob holds until something sets it; RealInputTest counts its drags from
    // the same value. FXSpread at 0.0 was therefore really set.
    EXPECT_FLOAT_EQ(view->knobFor(kParam_FrequencyShift)->getKnobValue(), 0.1f);
    // The listener was made before the synchronisation and works.
    setParameterAsHost(kParam_FrequencyShift, 0.75f);
    // The knob follows the host's change only once the queued event has been delivered.
    deliverEvents();
    EXPECT_FLOAT_EQ(view->knobFor(kParam_FrequencyShift)->getKnobValue(), 0.75f);
}

TEST_F(LoadingTest, ALoopSelectionGoesToTheInstrumentAndComesBackToTheLoopView)
{
    const std::string file = writeTestWav(dir + "/second.wav", 44100);
    openEditor();
    input->dropFiles(ui::Point{500, 100}, {file});
    deliverEvents();
    // Created after the load's own events have been delivered, so the count below holds only what
    // the selection causes.
    EventRecorder host(unit);
    input->advanceTime(1.0);
    input->mouseDown(ui::Point{300, 100});
    // Ten moves, from 330 to 600, lead to one change of the bounds property in total, not one for
    // each move.
    for (int x = 330; x <= 600; x += 30)
        input->mouseDragged(ui::Point{double(x), 100});
    input->mouseUp(ui::Point{600, 100});
    // The view is 1050 points wide for 44100 frames, so a point stands for 42 frames: 300 x 42 =
    // 12600 and 600 x 42 = 25200.
    EXPECT_EQ(instrumentLoop(unit), (std::array<UInt32, 2>{12600, 25200}));
    deliverEvents();
    EXPECT_EQ(host.count(kAudioUnitEvent_PropertyChange, kQuorvelProperty_LoopBounds), 1);
    EXPECT_EQ(view->loopBounds(), (std::array<UInt32, 2>{12600, 25200}));
    EXPECT_EQ(view->loopRegionView()->getStartAudioIndex(), 12600u);
    EXPECT_EQ(view->loopRegionView()->getStopAudioIndex(), 25200u);
}

TEST_F(LoadingTest, ReverseFileResendsTheBoundsOnlyWithASampleLoaded)
{
    openEditor();
    EventRecorder host(unit);
    setParameterAsHost(kParam_ReverseFile, 1.0f);
    deliverEvents();
    EXPECT_EQ(view->buttonFor(kParam_ReverseFile)->getButtonValue(), 1);
    // The button follows the parameter, but without a sample there are no bounds to send again.
    EXPECT_EQ(host.count(kAudioUnitEvent_PropertyChange, kQuorvelProperty_LoopBounds), 0);

    setParameterAsHost(kParam_ReverseFile, 0.0f);
    const std::string file = writeTestWav(dir + "/swell.wav", 20000);
    input->dropFiles(ui::Point{500, 100}, {file});
    // A range narrower than the 20000 frames of the file shows that the re-send carries the bounds
    // in force. A reset to the whole file would give {0, 20000}.
    const UInt32 narrow[2] = {1000, 9000};
    AudioUnitSetProperty(unit, kQuorvelProperty_LoopBounds, kAudioUnitScope_Global, 0, narrow, 8);
    deliverEvents();
    // The load and the narrower range have announced bounds of their own; clearing leaves only
    // what the switch causes.
    host.clear();
    setParameterAsHost(kParam_ReverseFile, 1.0f);
    deliverEvents();
    EXPECT_TRUE(view->waveView()->isReversed());
    EXPECT_EQ(host.count(kAudioUnitEvent_PropertyChange, kQuorvelProperty_LoopBounds), 1) << "the re-send";
    EXPECT_EQ(instrumentLoop(unit), (std::array<UInt32, 2>{1000, 9000}));
    EXPECT_EQ(view->loopBounds(), (std::array<UInt32, 2>{1000, 9000}));

    // 0.7: the instrument plays reversed, the waveform is drawn forward (floor 0).
    setParameterAsHost(kParam_ReverseFile, 0.7f);
    deliverEvents();
    EXPECT_FALSE(view->waveView()->isReversed());
    // A new editor reverses only at exactly 1.0 either.
    closeEditor();
    openEditor();
    EXPECT_TRUE(view->holdsAudioData()) << "the instrument's file is shown again";
    EXPECT_FALSE(view->waveView()->isReversed());
    // The narrowed range outlives the editor because the instrument keeps it. Showing the file
    // again must not set the bounds back to its full length.
    EXPECT_EQ(view->loopBounds(), (std::array<UInt32, 2>{1000, 9000}));
}

TEST_F(LoadingTest, AnAnnouncedEmptyPathLoadsNothingButTheLoopBoundsAreRead)
{
    AudioComponentInstanceDispose(unit);
    ASSERT_EQ(AudioComponentInstanceNew(recordingUnitComponent(), &unit), noErr);
    recordingScript() = {};
    openEditor();
    // Written straight into the script, so no property set announces these bounds. The view can
    // get 10 and 20 only by reading them when the path is announced.
    recordingScript().loopBounds[0] = 10;
    recordingScript().loopBounds[1] = 20;
    CFStringRef empty = createCFString("");
    // The property's value is the CFStringRef itself, so the size is that of the pointer and not
    // of the text.
    AudioUnitSetProperty(unit, kQuorvelProperty_FilePath, kAudioUnitScope_Global, 0, empty, sizeof empty);
    CFRelease(empty);
    deliverEvents();
    EXPECT_FALSE(view->holdsAudioData());
    EXPECT_EQ(readoutText(), "No File Loaded\n Press Load \n Or Drag a sound file on the loop area");
    EXPECT_EQ(view->loopBounds(), (std::array<UInt32, 2>{10, 20}));
}

TEST_F(LoadingTest, AReopenedEditorReloadsANonAsciiPath)
{
    // The two accented letters take two UTF-8 bytes each. A path length counted in characters
    // would be two short and cut the end off the file name.
    std::filesystem::create_directories(dir + "/kl\xc3\xa4nge");
    const std::string file = writeTestWav(dir + "/kl\xc3\xa4nge/t\xc3\xb6n.wav", 5000);
    openEditor();
    input->dropFiles(ui::Point{500, 100}, {file});
    EXPECT_EQ(readoutText(), "t\xc3\xb6n.wav");
    closeEditor();
    openEditor();
    EXPECT_TRUE(view->holdsAudioData());
    EXPECT_EQ(view->sampleBuffer().interleavedLength, 10000u);
    EXPECT_EQ(readoutText(), "t\xc3\xb6n.wav") << "a display-only load shows the name too";
    EXPECT_EQ(input->toolTipAt(ui::Point{500, 100}), file) << "over the waveform, the file's path";
}

TEST_F(LoadingTest, AMissingFileTheInstrumentReportsIsSaidPlainly)
{
    const std::string file = writeTestWav(dir + "/gone.wav", 5000);
    openEditor();
    input->dropFiles(ui::Point{500, 100}, {file});
    closeEditor();
    // Removed while no editor is open. The instrument still reports the path, and the reopened
    // editor finds the file gone when it tries to show it.
    std::filesystem::remove(file);
    openEditor();
    EXPECT_FALSE(view->holdsAudioData());
    EXPECT_EQ(readoutText(), "failed to load audio file :\n" + file);
}

// A take of the audio inputs has no file to decode: the editor reads the samples back
// from the instrument and says the take is unsaved.
TEST_F(LoadingTest, ATakeIsShownFromTheInstrumentAndSaidToBeUnsaved)
{
    std::vector<float> take(2 * 3000);
    for (std::size_t i = 0; i < take.size(); ++i)
        take[i] = float(i % 200) / 400.0f - 0.25f;
    // The call answers kAudioUnitErr_InvalidProperty, yet the samples do arrive: the comparison at
    // the end of the test finds them again. The size is in bytes, 6000 floats x 4.
    ASSERT_EQ(AudioUnitSetProperty(unit, kQuorvelProperty_AudioData, kAudioUnitScope_Global, 0, take.data(),
                                   UInt32(take.size() * sizeof(float))),
              kAudioUnitErr_InvalidProperty);
    const std::string name = "capture:2027-01-01T00:30:00";
    CFStringRef path = createCFString(name);
    AudioUnitSetProperty(unit, kQuorvelProperty_FilePath, kAudioUnitScope_Global, 0, path, sizeof path);
    CFRelease(path);
    const UInt32 bounds[2] = {0, 3000};
    AudioUnitSetProperty(unit, kQuorvelProperty_LoopBounds, kAudioUnitScope_Global, 0, bounds, sizeof bounds);
    // Played backwards meanwhile, it is still read back as it was taken.
    ASSERT_EQ(AudioUnitSetParameter(unit, kParam_ReverseFile, kAudioUnitScope_Global, 0, 1.0f, 0), noErr);
    AudioUnitSetProperty(unit, kQuorvelProperty_LoopBounds, kAudioUnitScope_Global, 0, bounds, sizeof bounds);

    openEditor();
    EXPECT_EQ(readoutText(), name + " (unsaved take)");
    ASSERT_TRUE(view->holdsAudioData());
    ASSERT_EQ(view->sampleBuffer().interleavedLength, take.size());
    // Compared exactly and in order. The take begins at -0.25 and ends at 0.2475, so a reversed
    // read would already differ in the first float.
    EXPECT_TRUE(std::equal(take.begin(), take.end(), view->sampleBuffer().data.get()));
    EXPECT_EQ(view->loopBounds(), (std::array<UInt32, 2>{0, 3000}));
}

} // namespace
} // namespace editortest
