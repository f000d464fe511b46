// The editor on the instrument while notes play: its own timer reads the grains the
// instrument publishes and the waveform shows them, left engine above the centre line
// and right below. Pictures at 1x and 2x land in <build>/pictures/editor.

#include "EditorFixture.h"
#include "QuorvelHarness.h"
#include "editor/WaveView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Bitmap.h"
#include "plugin/QuorvelParameters.h"
#include "plugin/QuorvelProperties.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

namespace editortest {
namespace {

using namespace quorvel;
namespace ui = quorvel::ui;

std::string picture(const std::string& name)
{
    const auto folder = std::filesystem::path(QUORVEL_BINARY_DIR) / "pictures" / "editor";
    std::filesystem::create_directories(folder);
    return (folder / name).string();
}

// Pixels of the waveform's strip (the bottom 188 points) in the warm colour of the
// left engine's grains and in the cool colour of the right's.
std::pair<int, int> grainPixels(const ui::Bitmap& picture, double scale)
{
    int warm = 0;
    int cool = 0;
    const int top = picture.height() - static_cast<int>(188 * scale);
    for (int y = std::max(0, top); y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const ui::Rgba p = picture.pixel(x, y);
            if (p.r > 180 && p.g > 110 && p.b < 150 && p.r > p.b + 60)
                ++warm;
            if (p.g > 170 && p.b > 150 && p.r < 170 && p.g > p.r + 40)
                ++cool;
        }
    return {warm, cool};
}

TEST_F(EditorTest, TheGrainsSoundingShowOverTheWaveform)
{
    openEditor();
    ASSERT_TRUE(view->loadAudioFileFromPath(writeTestWav("grains.wav", 88200)));
    deliverEvents();
    // The whole sample as the loop, as a selection over the waveform sends it.
    const UInt32 bounds[2] = {0, 88200};
    AudioUnitSetProperty(unit, kQuorvelProperty_LoopBounds, kAudioUnitScope_Global, 0, bounds, sizeof bounds);
    ASSERT_EQ(MusicDeviceMIDIEvent(unit, 0x90, 60, 110, 0), noErr);
    ASSERT_EQ(MusicDeviceMIDIEvent(unit, 0x90, 67, 90, 0), noErr);

    // Slices rendered here, the editor's timer reading between them, until the view
    // holds a picture of both notes' grains.
    qtest::Buffers buffers(2, 512);
    AudioTimeStamp stamp{};
    stamp.mFlags = kAudioTimeStampSampleTimeValid;
    WaveView* wave = view->waveView();
    float peak = 0.0f;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Past the attack, with grains spread over the sample.
    int slices = 0;
    while (!(++slices > 120 && wave->grainDisplay().voiceCount == 2 && wave->grainDisplay().grainCount >= 4)) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline)
            << "no grains reached the editor: " << wave->grainDisplay().sequence << " "
            << wave->grainDisplay().voiceCount << " " << wave->grainDisplay().grainCount << " frames "
            << wave->grainDisplay().sampleFrames << " holds " << view->holdsAudioData() << " peak " << peak;
        AudioUnitRenderActionFlags flags = 0;
        ASSERT_EQ(AudioUnitRender(unit, &flags, &stamp, 0, 512, &buffers.list()), noErr);
        stamp.mSampleTime += 512;
        for (int i = 0; i < 512; ++i)
            peak = std::max(peak, std::fabs(buffers.channel(0)[i]));
        ui::Application::shared().runFor(0.005);
    }
    const QuorvelGrainDisplay& shot = wave->grainDisplay();
    EXPECT_EQ(shot.sampleFrames, 88200u);
    for (UInt32 g = 0; g < shot.grainCount; ++g) {
        EXPECT_GE(shot.grains[g].position, 0.0f);
        EXPECT_LT(shot.grains[g].position, 88200.0f);
    }

    const ui::Bitmap one = window->snapshot();
    ASSERT_TRUE(one.writePNG(picture("editor-grains.png")));
    const ui::Bitmap two = ui::renderView(*view, 2.0);
    ASSERT_TRUE(two.writePNG(picture("editor-grains@2x.png")));
    const auto [warm, cool] = grainPixels(one, 1.0);
    EXPECT_GT(warm, 20) << "left engine's grains drawn";
    EXPECT_GT(cool, 20) << "right engine's grains drawn";
    const auto [warm2, cool2] = grainPixels(two, 2.0);
    EXPECT_GT(warm2, 4 * 20);
    EXPECT_GT(cool2, 4 * 20);
}

TEST_F(EditorTest, AClosedEditorAsksForNoGrains)
{
    openEditor();
    window->close();
    ASSERT_EQ(MusicDeviceMIDIEvent(unit, 0x90, 60, 110, 0), noErr);
    // A second of slices with the event loop turning between them: an editor reading
    // would keep the instrument publishing for all of them.
    qtest::Buffers buffers(2, 512);
    AudioTimeStamp stamp{};
    stamp.mFlags = kAudioTimeStampSampleTimeValid;
    for (int slice = 0; slice < 86; ++slice) {
        AudioUnitRenderActionFlags flags = 0;
        ASSERT_EQ(AudioUnitRender(unit, &flags, &stamp, 0, 512, &buffers.list()), noErr);
        stamp.mSampleTime += 512;
        ui::Application::shared().runFor(0.002);
    }
    QuorvelGrainDisplay shot;
    UInt32 size = sizeof shot;
    ASSERT_EQ(AudioUnitGetProperty(unit, kQuorvelProperty_GrainDisplay, kAudioUnitScope_Global, 0, &shot, &size),
              noErr);
    EXPECT_LE(shot.sequence, 44u) << "published only for the half second after the last read while it was open";
}

} // namespace
} // namespace editortest
