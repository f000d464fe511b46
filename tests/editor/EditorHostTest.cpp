// The editor as a host meets it: the instrument found through the component registry
// in the build tree, its Cocoa view answer followed into the editor bundle inside it,
// the factory's view shown in a window and played with real toolkit events; what the
// editor did is heard in the instrument's render. This program links no editor code.
// It also leaves pictures of the whole face in the build tree (tests/editor/face/).

#include "platform/au/AudioBufferListStorage.h"
#include "platform/au/AudioComponent.h"
#include "platform/au/ComponentRegistry.h"
#include "platform/ui/Application.h"
#include "platform/ui/EventSynthesizer.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"
#include "platform/ui/auview/CocoaViewLoader.h"

#include "ScratchFolder.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <utility>
#include <vector>

namespace {

namespace ui = quorvel::ui;
namespace fs = std::filesystem;

// The value is two UInt32 frame numbers, start then end, as loopBounds reads them.
constexpr AudioUnitPropertyID kLoopBounds = 65533;

std::string writeSwell(const std::string& path, int frames)
{
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_NE(f, nullptr) << path;
    std::vector<float> s(2 * std::size_t(frames));
    for (int i = 0; i < frames; ++i) {
        const double t = double(i) / frames;
        // t stays below 1, so the sine under pow is never negative, which a fractional exponent
        // would turn into NaN. The second factor runs from 0.1 to 1, and with the 0.8 below the
        // peaks stay inside the integer format's range.
        const double envelope = std::pow(std::sin(M_PI * t), 0.6) * (0.55 + 0.45 * std::sin(2 * M_PI * 5.0 * t));
        s[2 * i] = float(0.8 * envelope * std::sin(2 * M_PI * 196.0 * i / 44100.0));
        s[2 * i + 1] = float(0.8 * envelope * std::sin(2 * M_PI * 294.0 * i / 44100.0 + 0.3));
    }
    sf_writef_float(f, s.data(), frames);
    sf_close(f);
    return path;
}

class EditorHostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The lookup below searches the registry, so the build tree has to be added first.
        quorvel::ComponentRegistry::shared().addSearchPath(QUORVEL_BINARY_DIR);
        const AudioComponentDescription d{fourCharCode("aumu"), fourCharCode("qgrn"), fourCharCode("Qrvl"), 0, 0};
        AudioComponent component = AudioComponentFindNext(nullptr, &d);
        ASSERT_NE(component, nullptr) << "Quorvel.component is not in " QUORVEL_BINARY_DIR;
        ASSERT_EQ(AudioComponentInstanceNew(component, &unit), noErr);
        ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    }
    void TearDown() override
    {
        // The input refers to the window, and the window's view to the unit, so they go in that
        // order.
        input.reset();
        window.reset();
        if (unit != nullptr)
            AudioComponentInstanceDispose(unit);
    }

    std::pair<UInt32, UInt32> loopBounds()
    {
        UInt32 bounds[2] = {0, 0};
        UInt32 size = sizeof bounds;
        EXPECT_EQ(AudioUnitGetProperty(unit, kLoopBounds, kAudioUnitScope_Global, 0, bounds, &size), noErr);
        return {bounds[0], bounds[1]};
    }

    float parameter(AudioUnitParameterID id)
    {
        // The status is not checked; a read that fails and writes nothing shows as -1.
        AudioUnitParameterValue v = -1;
        AudioUnitGetParameter(unit, id, kAudioUnitScope_Global, 0, &v);
        return v;
    }

    // The energy of a second of middle C.
    double playNote()
    {
        // Energy is the plain sum of squares over both channels. 86 slices of 512 frames are 44032
        // frames, just under a second at 44100 Hz.
        quorvel::AudioBufferListStorage buffers(2);
        std::vector<float> left(512), right(512);
        double energy = 0.0;
        EXPECT_EQ(MusicDeviceMIDIEvent(unit, 0x90, 60, 110, 0), noErr);
        for (int slice = 0; slice < 86; ++slice) {
            AudioTimeStamp stamp{};
            stamp.mSampleTime = sampleTime;
            stamp.mFlags = kAudioTimeStampSampleTimeValid;
            // Kept across calls, so that the next note continues the same timeline.
            sampleTime += 512;
            EXPECT_EQ(AudioUnitRender(unit, nullptr, &stamp, 0, 512, buffers.stereo(left.data(), right.data(), 512)),
                      noErr);
            for (int i = 0; i < 512; ++i)
                energy += double(left[i]) * left[i] + double(right[i]) * right[i];
        }
        // Sent after the last slice, so the release is rendered by whichever call comes next; a
        // check for silence has to play it out first.
        EXPECT_EQ(MusicDeviceMIDIEvent(unit, 0x80, 60, 0, 0), noErr);
        return energy;
    }

    AudioUnit unit = nullptr;
    double sampleTime = 0;
    std::unique_ptr<ui::Window> window;
    std::unique_ptr<ui::EventSynthesizer> input;
};

// Follows one session in order, later stages resting on earlier ones: silence with no sample, a
// dropped file, a loop, knob and button changes, sound, pictures, then silence by volume. Fatal
// checks stand where going on would be meaningless without the result.
TEST_F(EditorHostTest, TheInstrumentsEditorPlaysItThroughTheHostCalls)
{
    std::string error;
    std::unique_ptr<ui::View> editor = ui::openCocoaView(unit, ui::Size{1050, 480}, error);
    ASSERT_NE(editor, nullptr) << error;
    // Taken before the window receives ownership; it stays valid while the window keeps the view.
    ui::View* face = editor.get();
    window = std::make_unique<ui::Window>(ui::Rect{50, 50, face->frame().width(), face->frame().height()}, "Quorvel");
    window->setContentView(std::move(editor));
    window->show();
    input = std::make_unique<ui::EventSynthesizer>(*window);
    auto* readout = dynamic_cast<ui::TextField*>(face->viewWithIdentifier("VLDisplay"));
    ASSERT_NE(readout, nullptr);
    EXPECT_NEAR(playNote(), 0.0, 1e-12) << "no sample yet";

    const quorvel::test::ScratchFolder scratch;
    const std::string file = writeSwell(scratch.file("swell.wav"), 88200);
    // The drop is expected to answer not accepted even though the file is taken, so the read-out's
    // file name is the evidence.
    const auto drop = input->dropFiles(ui::Point{525, 90}, {file});
    EXPECT_FALSE(drop.accepted);
    ASSERT_EQ(readout->stringValue(), "swell.wav") << "the editor did not take the dropped file";
    // The name can show before the instrument holds the audio, so the bounds are polled for up to
    // ten seconds. 88200 frames are the two seconds written above.
    ASSERT_TRUE(ui::Application::shared().runUntil(
        [&] { return loopBounds() == std::pair<UInt32, UInt32>{0, 88200}; }, 10.0))
        << "the instrument did not get the whole file";

    // A loop over the middle of the file.
    input->advanceTime(1.0);
    // The view is 1050 points wide, so 262.5 is a quarter of it and 787.5 three quarters: 0.25 *
    // 88200 = 22050 and 0.75 * 88200 = 66150. The stepped moves stop at 750; the extra one reaches
    // the exact end.
    input->mouseDown(ui::Point{262.5, 90});
    for (int x = 300; x <= 787; x += 50)
        input->mouseDragged(ui::Point{double(x), 90});
    input->mouseDragged(ui::Point{787.5, 90});
    input->mouseUp(ui::Point{787.5, 90});
    EXPECT_EQ(loopBounds(), (std::pair<UInt32, UInt32>{22050, 66150}));

    // Denser, longer grains: drag grain size up, and switch to free mode.
    input->advanceTime(1.0);
    // Ten moves of 2 points raise the knob by 20 of its 129 frames, from 0.8 to about 0.955.
    input->mouseDown(ui::Point{51, 245});
    for (int i = 1; i <= 10; ++i)
        input->mouseDragged(ui::Point{51, 245.0 + 2 * i});
    input->mouseUp(ui::Point{51, 265});
    EXPECT_NEAR(parameter(1), 0.8f + 20.0f / 129.0f, 1e-5);
    EXPECT_EQ(readout->stringValue(), "\n grain size \n 275 msecs \n");
    input->advanceTime(1.0);
    input->mouseDown(ui::Point{173, 304});
    input->mouseUp(ui::Point{173, 304});
    EXPECT_EQ(parameter(13), 1.0f);
    ui::Application::shared().processEvents();

    const double loud = playNote();
    EXPECT_GT(loud, 1.0) << "the loaded sample sounds";

    // Pictures of the face as it is now, at 1x and 2x.
    const fs::path pictures = fs::path(QUORVEL_BINARY_DIR) / "tests/editor/face";
    fs::create_directories(pictures);
    const ui::Bitmap at1 = ui::renderView(*face, 1.0);
    const ui::Bitmap at2 = ui::renderView(*face, 2.0);
    EXPECT_EQ(at1.width(), 1050);
    EXPECT_EQ(at2.width(), 2100);
    EXPECT_TRUE(at1.writePNG((pictures / "editor-face.png").string(), &error)) << error;
    EXPECT_TRUE(at2.writePNG((pictures / "editor-face@2x.png").string(), &error)) << error;

    // The volume knob all the way down silences the instrument.
    input->advanceTime(1.0);
    input->mouseDown(ui::Point{993, 400});
    input->mouseDragged(ui::Point{993, 200});
    input->mouseUp(ui::Point{993, 200});
    EXPECT_EQ(parameter(0), 0.0f);
    EXPECT_EQ(readout->stringValue(), "\n volume \n -inf dB \n");
    // Four calls render about four seconds. The first of them also carries the release left by the
    // loud note.
    for (int i = 0; i < 4; ++i)
        playNote();   // let the earlier notes' releases end
    EXPECT_NEAR(playNote(), 0.0, 1e-12);
}

} // namespace
