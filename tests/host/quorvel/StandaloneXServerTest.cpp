// quorvel's window played through a real X server (XTest under with-xvfb.sh), as a
// user's hand plays it: knobs dragged, Shift-dragged, wheeled and double-clicked,
// toggles clicked once, twice and three times quickly. The result is read back from
// the state the program keeps when its window is closed, never from the views.

#include "ChildProcess.h"
#include "JackTestServer.h"
#include "ScratchFolder.h"
#include "FaceGestures.h"
#include "XServerInput.h"

#include "../render/SoundFiles.h"
#include "editor/FaceLayout.h"
#include "host/common/QuorvelInstance.h"
#include "plugin/QuorvelParameters.h"

#include <QSet>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::test {
namespace {

constexpr double kRate = JackTestServer::kRate;

// The face is as wide as the window and starts at the first row, from the top, that is
// mostly not the menu bar's plain colour (its right end holds no menu title).
std::optional<FaceOnScreen> findFace(const QImage& picture, const ScreenRect& window)
{
    if (picture.isNull())
        return std::nullopt;
    const QRgb bar = picture.pixel(picture.width() - 3, 3);
    FaceOnScreen face = FaceOnScreen::covering(window);
    const int faceHeight = int(std::lround(face::kFaceHeight * face.scale));
    int top = 0;
    for (int y = 0; y + faceHeight <= picture.height() && top == 0; ++y) {
        int other = 0, seen = 0;
        for (int x = 0; x < picture.width(); x += 3, ++seen)
            other += picture.pixel(x, y) != bar ? 1 : 0;
        if (other * 10 > seen * 9)
            top = y;
    }
    if (top == 0)
        return std::nullopt;
    // Drawn, not only mapped: the face shows far more than a handful of colours.
    QSet<QRgb> colours;
    for (int y = top; y < top + faceHeight; y += 4)
        for (int x = 0; x < picture.width(); x += 4)
            colours.insert(picture.pixel(x, y));
    if (colours.size() < 50)
        return std::nullopt;
    face.top += top;
    return face;
}

class StandaloneXServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.ready()) << "jackd did not start:\n" << server.log();
        ASSERT_TRUE(x.ok()) << x.error();
    }

    // A sample and a state naming it, with every control of the cases at its start.
    void writeStartState()
    {
        std::vector<float> samples(2 * std::size_t(kRate));
        for (std::size_t i = 0; i < samples.size() / 2; ++i)
            samples[2 * i] = samples[2 * i + 1] = float(0.5 * std::sin(2 * M_PI * 220 * double(i) / kRate));
        writeStereoFloatWav(samplePath, int(kRate), samples);
        QuorvelInstance instance;
        ASSERT_TRUE(instance.open()) << instance.error();
        ASSERT_TRUE(instance.initialize(kRate, JackTestServer::kPeriod)) << instance.error();
        ASSERT_TRUE(instance.handOverSample(samples, samplePath, LoopRange{0, std::uint32_t(samples.size() / 2)}))
            << instance.error();
        for (const KnobCase& c : kKnobGestures)
            ASSERT_TRUE(instance.setParameter(c.parameter, c.start));
        for (const ToggleCase& c : kToggleGestures)
            ASSERT_TRUE(instance.setParameter(c.parameter, c.start));
        ASSERT_TRUE(instance.saveState(statePath)) << instance.error();
    }

    void savePicture(const QImage& picture, const std::string& name)
    {
        const std::string folder = std::string(QUORVEL_BINARY_DIR) + "/pictures/quorvel";
        std::filesystem::create_directories(folder);
        EXPECT_TRUE(picture.save(QString::fromStdString(folder + "/" + name))) << folder << "/" << name;
    }

    ScratchFolder dir;
    JackTestServer server{dir.path().string()};
    XServerInput x;
    std::string samplePath = dir.file("sample.wav");
    std::string statePath = dir.file("state.plist");
    std::string lastState = dir.file("config") + "/quorvel/last.plist";
};

TEST_F(StandaloneXServerTest, KnobsAndTogglesPlayedThroughTheServerReachTheKeptState)
{
    writeStartState();
    ChildProcess quorvel(QUORVEL_STANDALONE_PROGRAM,
                         {"--name", JackTestServer::uniqueClientName("Quorvel"), "--no-connect", "--state", statePath},
                         {{"JACK_DEFAULT_SERVER", server.name()},
                          {"XDG_CONFIG_HOME", dir.file("config")},
                          {"QT_QPA_PLATFORM", "xcb"}},
                         dir.path().string());
    ASSERT_TRUE(quorvel.started());

    // The window is up, the state is in and the face is drawn.
    XWindow window = 0;
    std::optional<FaceOnScreen> face;
    ASSERT_TRUE(waitFor(
        [&] {
            if (!quorvel.running())
                return true;
            if (quorvel.err().find("quorvel: playing as JACK client") == std::string::npos)
                return false;
            if (window == 0)
                window = x.findWindow(pid_t(quorvel.pid()), "Quorvel");
            if (window != 0)
                face = findFace(x.picture(window), x.geometry(window));
            return face.has_value();
        },
        60.0))
        << "no window with the face:\n" << quorvel.err();
    ASSERT_TRUE(quorvel.running()) << quorvel.err();
    const ScreenRect place = x.geometry(window);
    const QImage before = x.picture(window);
    savePicture(before, "x11-before-gestures.png");

    for (const KnobCase& c : kKnobGestures)
        play(x, *face, c);
    for (const ToggleCase& c : kToggleGestures)
        play(x, *face, c);
    // The picture once the program has drawn its answer to the last click.
    const QRect lastButton = face->buttonIn(std::end(kToggleGestures)[-1].parameter, place.x, place.y);
    QImage after;
    EXPECT_TRUE(waitFor(
        [&] {
            after = x.picture(window);
            return !after.isNull() && after.copy(lastButton) != before.copy(lastButton);
        },
        30.0))
        << "the last toggle clicked is drawn as it was";
    savePicture(after, "x11-after-gestures.png");

    x.closeWindow(window);
    ASSERT_EQ(quorvel.wait(60.0), 0) << quorvel.err();

    QuorvelInstance kept;
    ASSERT_TRUE(kept.open()) << kept.error();
    ASSERT_TRUE(kept.initialize(kRate, JackTestServer::kPeriod)) << kept.error();
    ASSERT_TRUE(kept.restoreState(lastState)) << kept.error();
    for (const KnobCase& c : kKnobGestures) {
        const auto value = kept.parameter(c.parameter);
        ASSERT_TRUE(value.has_value());
        EXPECT_NEAR(*value, c.expected, 1e-5) << c.what << " on parameter " << c.parameter << " from " << c.start;
    }
    for (const ToggleCase& c : kToggleGestures) {
        const auto value = kept.parameter(c.parameter);
        ASSERT_TRUE(value.has_value());
        EXPECT_EQ(*value, c.expected()) << c.what << " on parameter " << c.parameter;
    }
}

} // namespace
} // namespace quorvel::test
