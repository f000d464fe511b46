// MIDI learn end to end: the Controllers dialog of quorvel's window, against a JACK
// server of the test's own, with a JACK client of the test playing the controller;
// and a learned controller setting its parameter at the frame it arrived.

#include "JackProbe.h"
#include "StandaloneFixture.h"

#include "host/quorvel/ControllersDialog.h"
#include "host/quorvel/MainWindow.h"
#include "platform/au/AUEventListener.h"
#include "host/quorvel/StandaloneSession.h"
#include "platform/cf/CFData.h"
#include "platform/cf/PropertyList.h"
#include "platform/cf/RunLoop.h"
#include "plugin/QuorvelParameters.h"

#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <csignal>
#include <filesystem>
#include <fstream>

namespace quorvel::test {
namespace {

using ::testing::HasSubstr;

// JackTestServer, the paths and the helpers such as quorvelPort() come from StandaloneFixture;
// this class only decides in SetUp() whether a test may run.
class MidiLearnTest : public ::testing::Test, public StandaloneFixture {
protected:
    // A failed ASSERT here keeps googletest from running the test body, so the tests can use the
    // server without checking it again.
    void SetUp() override
    {
        ASSERT_TRUE(server.ready()) << "jackd did not start:\n" << server.log();
        useInProcess();
    }
};

// Finds an item by its visible text, with the '&' of keyboard mnemonics taken out. text() answers
// a copy, so remove() leaves the menu itself unchanged. The match is exact, down to the single
// character "…", and the answer is null when the menu or the item is not there.
QAction* menuItem(QMainWindow& window, const QString& menu, const QString& item)
{
    for (QAction* top : window.menuBar()->actions())
        if (top->text().remove('&') == menu && top->menu() != nullptr)
            for (QAction* action : top->menu()->actions())
                if (action->text().remove('&') == item)
                    return action;
    return nullptr;
}

TEST_F(MidiLearnTest, TheControllersDialogLearnsSavesAndRefusesTheInstrumentsOwn)
{
    // Declared before the window, which is built on it, so that the window is destroyed first.
    StandaloneSession session(RunLoop::current(), [](const std::string&) {});
    ASSERT_EQ(session.start(inProcessOptions()), StandaloneSession::StartResult::ok) << session.error();
    // The sender takes the client over and closes it in its destructor. "control" is a client of
    // its own that only makes the connection, and the test closes it by hand at the end.
    NoteSender sender(server.openClient("controller"));
    jack_client_t* control = server.openClient("control");
    ASSERT_NE(control, nullptr);
    ASSERT_EQ(jack_connect(control, sender.portName().c_str(), quorvelPort("midi_in").c_str()), 0);

    MainWindow window(session);
    window.show();
    QAction* open = menuItem(window, "MIDI", "Controllers…");
    ASSERT_NE(open, nullptr);
    open->trigger();
    // trigger() runs the action's handlers before it returns, so the dialog has to exist by now as
    // a child of the window.
    auto* dialog = window.findChild<ControllersDialog*>();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    // Rows are indexed by parameter id and column 1 shows the controller. The item is looked up at
    // each call, so a wait that polls cell() sees the current text.
    auto cell = [&](AudioUnitParameterID id) { return dialog->table()->item(int(id), 1)->text().toStdString(); };
    EXPECT_EQ(dialog->table()->rowCount(), 21);
    EXPECT_THAT(dialog->note()->text().toStdString(), HasSubstr("pitch wheel"));

    // An editor's listener on Grain Size, which is how its knob learns of a change.
    std::vector<float> heard;
    AUEventListenerRef listener = nullptr;
    // The callback is a plain function pointer, so the lambda captures nothing and gets the vector
    // through the user pointer. It is called from this thread's run loop, hence heard needs no
    // lock.
    ASSERT_EQ(AUEventListenerCreate(
                  [](void* user, void*, const AudioUnitEvent*, UInt64, AudioUnitParameterValue value) {
                      static_cast<std::vector<float>*>(user)->push_back(value);
                  },
                  &heard, CFRunLoopGetCurrent(), kCFRunLoopDefaultMode, 0.0005f, 0.0005f, &listener),
              noErr);
    AudioUnitEvent grainSize{};
    grainSize.mEventType = kAudioUnitEvent_ParameterValueChange;
    grainSize.mArgument.mParameter = AudioUnitParameter{session.instrument().unit(), kParam_GrainSize,
                                                        kAudioUnitScope_Global, 0};
    ASSERT_EQ(AUEventListenerAddEventType(listener, nullptr, &grainSize), noErr);

    // Learn, then the controller moves: Grain Size follows channel 3, CC 74.
    QTest::mouseClick(dialog->learnButton(kParam_GrainSize), Qt::LeftButton);
    // The click is delivered before mouseClick() returns, so this text is checked without waiting.
    EXPECT_EQ(cell(kParam_GrainSize), "move a controller…");
    // 0xB2 is a control change on channel index 2, which the dialog counts from one and shows as
    // channel 3. send() returns once the message went out, not once the session has acted on it,
    // so the effects are waited for.
    sender.send(0xB2, 74, 100, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return cell(kParam_GrainSize) == "channel 3, CC 74"; }, 5000))
        << cell(kParam_GrainSize);
    // The message that was learned also sets the value: 100 / 127 ≈ 0.787. It is read without
    // another wait, so it must be in place by the time the cell names the controller.
    EXPECT_EQ(session.instrument().parameter(kParam_GrainSize), float(100.0 / 127.0));
    // Zero comes first and 127 after it, so each wait needs a real change and cannot pass on the
    // value left by the message before. Both ends of the range have to be reached exactly.
    sender.send(0xB2, 74, 0, 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return session.instrument().parameter(kParam_GrainSize) == 0.0f; }, 5000));
    sender.send(0xB2, 74, 127, 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return session.instrument().parameter(kParam_GrainSize) == 1.0f; }, 5000));
    // Only the last value counts, as the listener may have heard others on the way.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !heard.empty() && heard.back() == 1.0f; }, 5000))
        << "the knob's listener hears the controller's values: " << ::testing::PrintToString(heard);
    // Disposed of here, while the vector its callback writes to still exists.
    AUListenerDispose(listener);

    // Saved with the standalone's settings, not in the instrument's state.
    ControllerMap saved;
    std::string error;
    ASSERT_TRUE(saved.load(configHome() + "/quorvel/controllers.plist", &error)) << error;
    // The file counts channels from zero: channel 3 in the dialog is 2 here.
    EXPECT_EQ(saved.controllerOf(kParam_GrainSize), (ControllerMap::Controller{2, 74}));
    CFPropertyListRef state = session.instrument().copyState();
    ASSERT_NE(state, nullptr);
    // The state is turned into XML so that one text search covers its keys at every depth. CFData
    // carries no terminating zero, so the string below is built with the length.
    CFDataRef xml = PropertyList::createXML(state, nullptr);
    const std::string text(reinterpret_cast<const char*>(CFDataGetBytePtr(xml)), std::size_t(CFDataGetLength(xml)));
    EXPECT_THAT(text, ::testing::Not(HasSubstr("Controller")));
    CFRelease(xml);
    CFRelease(state);

    // The pedals and the channel-mode messages are the instrument's: refused, and said why.
    QTest::mouseClick(dialog->learnButton(kParam_Volume), Qt::LeftButton);
    // Kept to show below that the refused messages did not move Volume either.
    const auto volume = session.instrument().parameter(kParam_Volume);
    sender.send(0xB0, 64, 127, 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog->note()->text().contains("sustain"); }, 5000))
        << dialog->note()->text().toStdString();
    // Controllers 120 to 127 are channel-mode messages, and 123 is All Notes Off. A refusal
    // changes the note but does not end the learning, so the same row takes this second attempt.
    sender.send(0xB0, 123, 0, 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog->note()->text().contains("all notes off"); }, 5000));
    EXPECT_EQ(cell(kParam_Volume), "move a controller…") << "still learning";
    EXPECT_EQ(session.instrument().parameter(kParam_Volume), volume);

    // A 14-bit pair: CC 1 with its fine half CC 33.
    QTest::mouseClick(dialog->learnButton(kParam_Volume), Qt::LeftButton);  // Cancel
    // A second click on the button of a learning row cancels, and the row shows no controller, as
    // Volume never got one.
    EXPECT_EQ(cell(kParam_Volume), "—");
    QTest::mouseClick(dialog->learnButton(kParam_Pitch), Qt::LeftButton);
    sender.send(0xB0, 1, 64, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return cell(kParam_Pitch) == "channel 1, CC 1"; }, 5000));
    // The fine half of controller n is n + 32, so CC 33 belongs to CC 1. Together they give 64 *
    // 128 + 32 = 8224, and 8224 / 16383 ≈ 0.50198, where the coarse half alone on a 7-bit scale
    // would give 64 / 127 ≈ 0.50394.
    sender.send(0xB0, 33, 32, 0);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return session.instrument().parameter(kParam_Pitch) == float((64 * 128 + 32) / 16383.0); }, 5000))
        << session.instrument().parameter(kParam_Pitch).value_or(-1);

    // A picture of the dialog with its controllers, to look at.
    const std::string folder = std::string(QUORVEL_BINARY_DIR) + "/pictures/quorvel";
    std::filesystem::create_directories(folder);
    EXPECT_TRUE(dialog->grab().save(QString::fromStdString(folder + "/controllers-dialog.png")));

    // Clear lets the controller go, and the file follows.
    QTest::mouseClick(dialog->clearButton(kParam_GrainSize), Qt::LeftButton);
    EXPECT_EQ(cell(kParam_GrainSize), "—");
    // Loaded into the map that still holds Grain Size from before, so load() has to replace the
    // old entries for the next check to hold.
    ASSERT_TRUE(saved.load(configHome() + "/quorvel/controllers.plist", &error)) << error;
    EXPECT_FALSE(saved.controllerOf(kParam_GrainSize));
    // Clearing one row leaves the others: Pitch keeps its pair, filed under the coarse controller
    // alone.
    EXPECT_EQ(saved.controllerOf(kParam_Pitch), (ControllerMap::Controller{0, 1}));
    jack_client_close(control);
}

// Sender, quorvel and capture run in the same JACK cycle and see the same frame time for its
// start. The start that send() answers therefore finds the captured cycle, and the controller's
// offset splits it into a sounding and a silent part.
TEST_F(MidiLearnTest, ALearnedControllerSetsItsParameterAtTheFrameItArrived)
{
    writeSampleAndState();
    ControllerMap map;
    // The map is written before the program starts, so the controller is known without going
    // through the dialog.
    ASSERT_TRUE(map.assign(kParam_Volume, ControllerMap::Controller{0, 7}, nullptr));
    ASSERT_TRUE(map.save(configHome() + "/quorvel/controllers.plist", nullptr));

    NoteSender sender(server.openClient("sender"));
    // Room for 4 s * 48000 = 192000 frames, or 750 cycles of 256. Once full, the capture stops
    // counting cycles and the waits below would time out.
    OutputCapture capture(server.openClient("capture"), 4.0, JackTestServer::kRate);
    jack_client_t* control = server.openClient("control");
    ASSERT_NE(control, nullptr);
    auto quorvel = startQuorvel({"--no-connect", "--state", statePath, "--midi-connect", sender.portName()});
    ASSERT_TRUE(waitForQuorvel(*quorvel, control)) << quorvel->err();
    // A message sent before this connection stands would reach nobody.
    ASSERT_TRUE(waitFor([&] { return sender.connected(); })) << quorvel->err();
    ASSERT_EQ(jack_connect(control, quorvelPort("out_left").c_str(), capture.leftPort().c_str()), 0);

    capture.start();
    sender.send(0x90, 60, 100, 0);
    // Gives the note some forty cycles to sound before it is silenced.
    ASSERT_TRUE(waitFor([&] { return capture.cyclesRecorded() > 40; }, 20.0));
    // Has to be smaller than the period, since NoteSender sends only at an offset inside the
    // cycle.
    constexpr std::uint32_t kOffset = 100;
    const jack_nframes_t silenced = sender.send(0xB0, 7, 0, kOffset);
    // send() can return before quorvel and the capture have run in that same cycle. Eight more
    // cycles make sure it is recorded before stop().
    const std::size_t before = capture.cyclesRecorded();
    ASSERT_TRUE(waitFor([&] { return capture.cyclesRecorded() > before + 8; }, 20.0));
    capture.stop();

    // findCycle() searches only what stop() has counted, so it comes after it.
    const OutputCapture::Cycle* cycle = capture.findCycle(silenced);
    ASSERT_NE(cycle, nullptr);
    // This offset is the cycle's place in the whole recording, whereas kOffset counts from the
    // start of the cycle.
    const float* left = capture.left().data() + cycle->offset;
    EXPECT_GT(rms(left, kOffset), 1e-4) << "the note sounds up to the controller's frame";
    // Exact zeros leave no room for a fade or for a change put off to the next cycle. ASSERT stops
    // at the first frame that still sounds.
    for (std::size_t i = kOffset; i < cycle->frames; ++i)
        ASSERT_EQ(left[i], 0.0f) << "Volume 0 from the controller's frame on, frame " << i;
    // Exit code 0 shows that the program ended in order on SIGTERM instead of being killed by it.
    EXPECT_EQ(quorvel->stop(SIGTERM), 0) << quorvel->err();
    jack_client_close(control);
}

} // namespace
} // namespace quorvel::test
