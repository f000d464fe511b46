// quorvel's window played through a real X server (XTest under with-xvfb.sh), as a
// user's hand plays it: knobs dragged, Shift-dragged, wheeled and double-clicked,
// toggles clicked once, twice and three times quickly. The result is read back from
// the state the program keeps when its window is closed, never from the views.

#include "ChildProcess.h"
#include "JackTestServer.h"
#include "ScratchFolder.h"
#include "XServerInput.h"

#include "../render/SoundFiles.h"
#include "editor/FaceLayout.h"
#include "editor/Readout.h"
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

// Where the face lies in the window: below the menu bar, as wide as the window.
struct FacePlace {
    int left = 0, top = 0;
    double scale = 1.0;  // window pixels per face point

    // A point of the face (origin bottom-left, y upward) on the screen.
    std::pair<int, int> screen(const ScreenRect& window, double x, double y) const
    {
        return {window.x + left + int(std::lround(x * scale)),
                window.y + top + int(std::lround((face::kFaceHeight - y) * scale))};
    }
};

// The face is as wide as the window and starts at the first row, from the top, that is
// mostly not the menu bar's plain colour (its right end holds no menu title).
std::optional<FacePlace> findFace(const QImage& picture)
{
    if (picture.isNull())
        return std::nullopt;
    const QRgb bar = picture.pixel(picture.width() - 3, 3);
    FacePlace place;
    place.scale = picture.width() / face::kFaceWidth;
    const int faceHeight = int(std::lround(face::kFaceHeight * place.scale));
    for (int y = 0; y + faceHeight <= picture.height(); ++y) {
        int other = 0, seen = 0;
        for (int x = 0; x < picture.width(); x += 3, ++seen)
            other += picture.pixel(x, y) != bar ? 1 : 0;
        if (other * 10 > seen * 9) {
            place.top = y;
            break;
        }
    }
    if (place.top == 0)
        return std::nullopt;
    // Drawn, not only mapped: the face shows far more than a handful of colours.
    QSet<QRgb> colours;
    for (int y = place.top; y < place.top + faceHeight; y += 4)
        for (int x = 0; x < picture.width(); x += 4)
            colours.insert(picture.pixel(x, y));
    if (colours.size() < 50)
        return std::nullopt;
    return place;
}

const face::KnobPlace& knob(std::uint32_t parameter)
{
    for (const face::KnobPlace& k : face::kKnobs)
        if (k.parameter == parameter)
            return k;
    throw std::logic_error("no knob for the parameter");
}

const face::ButtonPlace& button(std::uint32_t parameter)
{
    for (const face::ButtonPlace& b : face::kButtons)
        if (b.parameter == parameter)
            return b;
    throw std::logic_error("no button for the parameter");
}

// A standard knob moves a frame per point of drag and per wheel notch; Shift a tenth.
constexpr double kFrames = face::kStandardKnobFrames;

enum class Gesture { drag, shiftDrag, wheelUp, wheelDown, dragThenDoubleClick };

struct KnobCase {
    const char* what;
    std::uint32_t parameter;
    float start;
    Gesture gesture;
    int points;      // of upward drag (negative: downward)
    float expected;
};

const KnobCase kKnobCases[] = {
    {"a drag up", kParam_GrainSize, 0.30f, Gesture::drag, 40, float(0.30 + 40 / kFrames)},
    {"a drag down", kParam_GrainDensity, 0.70f, Gesture::drag, -30, float(0.70 - 30 / kFrames)},
    {"a Shift-drag up", kParam_GrainSpeed, 0.40f, Gesture::shiftDrag, 50, float(0.40 + 0.1 * 50 / kFrames)},
    {"a wheel notch up", kParam_FXSpread, 0.25f, Gesture::wheelUp, 0, float(0.25 + 1 / (kFrames - 1))},
    {"a wheel notch down", kParam_Depth, 0.50f, Gesture::wheelDown, 0, float(0.50 - 1 / (kFrames - 1))},
    {"a drag, then a double click", kParam_FXDimension, 0.60f, Gesture::dragThenDoubleClick, 20,
     readout::defaultValue_DimensionParam},
};

struct ToggleCase {
    const char* what;
    std::uint32_t parameter;
    float start;
    int clicks;
    float expected;
};

// Every press flips a toggle: a double click leaves it where it was, a triple flips it.
const ToggleCase kToggleCases[] = {
    {"one click", kParam_GranularMode, 0.0f, 1, 1.0f},
    {"a double click", kParam_GrainReverse, 0.0f, 2, 0.0f},
    {"a triple click", kParam_GrainQuantize, 0.0f, 3, 1.0f},
};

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
        for (const KnobCase& c : kKnobCases)
            ASSERT_TRUE(instance.setParameter(c.parameter, c.start));
        for (const ToggleCase& c : kToggleCases)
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
    std::optional<FacePlace> face;
    ASSERT_TRUE(waitFor(
        [&] {
            if (!quorvel.running())
                return true;
            if (quorvel.err().find("quorvel: playing as JACK client") == std::string::npos)
                return false;
            if (window == 0)
                window = x.findWindow(pid_t(quorvel.pid()), "Quorvel");
            if (window != 0)
                face = findFace(x.picture(window));
            return face.has_value();
        },
        60.0))
        << "no window with the face:\n" << quorvel.err();
    ASSERT_TRUE(quorvel.running()) << quorvel.err();
    const ScreenRect place = x.geometry(window);
    const QImage before = x.picture(window);
    savePicture(before, "x11-before-gestures.png");

    for (const KnobCase& c : kKnobCases) {
        const face::KnobPlace& k = knob(c.parameter);
        const auto [cx, cy] = face->screen(place, k.x + face::kKnobSide / 2, k.y + face::kKnobSide / 2);
        const int pixels = int(std::lround(c.points * face->scale));
        switch (c.gesture) {
        case Gesture::drag: x.drag(cx, cy, -pixels, 8); break;
        case Gesture::shiftDrag: x.drag(cx, cy, -pixels, 8, true); break;
        case Gesture::wheelUp:
        case Gesture::wheelDown:
            x.moveTo(cx, cy);
            x.wheel(c.gesture == Gesture::wheelUp);
            break;
        case Gesture::dragThenDoubleClick:
            x.drag(cx, cy, -pixels, 4);
            // Away from where the drag was pressed, so its press is not the first click.
            x.moveTo(cx + int(std::lround(20 * face->scale)), cy);
            x.click(2);
            break;
        }
    }
    for (const ToggleCase& c : kToggleCases) {
        const face::ButtonPlace& b = button(c.parameter);
        const auto [cx, cy] = face->screen(place, b.x + b.width / 2, b.y + b.height / 2);
        x.moveTo(cx, cy);
        x.click(c.clicks);
    }
    // The picture once the program has drawn its answer to the last click.
    const face::ButtonPlace& last = button(std::end(kToggleCases)[-1].parameter);
    const auto [lx, ly] = face->screen(place, last.x, last.y + last.height);
    const QRect lastButton(lx - place.x, ly - place.y, int(last.width * face->scale), int(last.height * face->scale));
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
    for (const KnobCase& c : kKnobCases) {
        const auto value = kept.parameter(c.parameter);
        ASSERT_TRUE(value.has_value());
        EXPECT_NEAR(*value, c.expected, 1e-5) << c.what << " on " << knob(c.parameter).label << " from " << c.start;
    }
    for (const ToggleCase& c : kToggleCases) {
        const auto value = kept.parameter(c.parameter);
        ASSERT_TRUE(value.has_value());
        EXPECT_EQ(*value, c.expected) << c.what << " on " << button(c.parameter).label;
    }
}

} // namespace
} // namespace quorvel::test
