// Quorvel.lv2's UI embedded by jalv.gtk3 (through suil, X11 in GTK 3) on a dummy JACK
// server, under a virtual X server of its own, played through XTest as a hand plays
// it: knobs dragged, Shift-dragged, wheeled and double-clicked, toggles clicked once,
// twice and three times quickly. The values are read back from the state jalv saves
// when its Save command is given (Ctrl+S and its folder dialog, typed into), never
// from the UI. Every control starts at the plug-in's own starting value.

#include "../host/quorvel/ChildProcess.h"
#include "../host/quorvel/JackTestServer.h"
#include "FaceGestures.h"
#include "ScratchFolder.h"
#include "XServerInput.h"

#include "editor/FaceLayout.h"
#include "editor/Readout.h"
#include "lv2/QuorvelLv2Uris.h"
#include "plugin/QuorvelParameters.h"

#include <QImage>
#include <QSet>

#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::test {
namespace {

constexpr const char* kPluginUri = "https://quorvel.org/lv2/quorvel";
constexpr double kFrames = face::kStandardKnobFrames;  // both strips have as many

float start(std::uint32_t parameter) { return kParameters[parameter].constructionValue; }

// From the values a new instance starts with, as jalv tells the UI at its start.
const KnobCase kKnobCases[] = {
    {"a drag down", kParam_GrainSize, start(kParam_GrainSize), KnobGesture::drag, -40,
     float(start(kParam_GrainSize) - 40 / kFrames)},
    {"a drag up", kParam_GrainDensity, start(kParam_GrainDensity), KnobGesture::drag, 30,
     float(start(kParam_GrainDensity) + 30 / kFrames)},
    {"a Shift-drag up", kParam_GrainSpeed, start(kParam_GrainSpeed), KnobGesture::shiftDrag, 50,
     float(start(kParam_GrainSpeed) + 0.1 * 50 / kFrames)},
    {"a wheel notch up", kParam_FXSpread, start(kParam_FXSpread), KnobGesture::wheelUp, 0,
     float(start(kParam_FXSpread) + 1 / (kFrames - 1))},
    {"a wheel notch down", kParam_Pitch, start(kParam_Pitch), KnobGesture::wheelDown, 0,
     float(start(kParam_Pitch) - 1 / (kFrames - 1))},
    {"a drag, then a double click", kParam_FXDimension, start(kParam_FXDimension), KnobGesture::dragThenDoubleClick,
     20, readout::defaultValue_DimensionParam},
};

const ToggleCase kToggleCases[] = {
    {"one click", kParam_GranularMode, start(kParam_GranularMode), 1},
    {"a double click", kParam_GrainReverse, start(kParam_GrainReverse), 2},
    {"a triple click", kParam_GrainQuantize, start(kParam_GrainQuantize), 3},
};

std::string symbolOf(std::uint32_t parameter) { return lv2::portSymbol(kParameters[parameter].name).text; }

// The port values of a state jalv saved, by symbol (empty while it cannot be read).
std::map<std::string, float> portValues(const std::string& stateFile)
{
    std::map<std::string, float> values;
    if (!std::filesystem::exists(stateFile))
        return values;
    std::map<std::string, LV2_URID> ids;
    LV2_URID_Map map{&ids, [](LV2_URID_Map_Handle h, const char* uri) {
                         auto& known = *static_cast<std::map<std::string, LV2_URID>*>(h);
                         return known.emplace(uri, LV2_URID(known.size() + 1)).first->second;
                     }};
    LV2_URID_Unmap unmap{&ids, [](LV2_URID_Unmap_Handle h, LV2_URID id) -> const char* {
                             for (const auto& [uri, known] : *static_cast<std::map<std::string, LV2_URID>*>(h))
                                 if (known == id)
                                     return uri.c_str();
                             return nullptr;
                         }};
    LilvWorld* world = lilv_world_new();
    LilvState* state = lilv_state_new_from_file(world, &map, nullptr, stateFile.c_str());
    if (state != nullptr) {
        struct Sink {
            std::map<std::string, float>* values;
            LV2_URID floatType;
        } sink{&values, map.map(map.handle, "http://lv2plug.in/ns/ext/atom#Float")};
        lilv_state_emit_port_values(
            state,
            [](const char* symbol, void* data, const void* value, uint32_t size, uint32_t type) {
                auto* s = static_cast<Sink*>(data);
                if (type == s->floatType && size == sizeof(float))
                    (*s->values)[symbol] = *static_cast<const float*>(value);
            },
            &sink);
        lilv_state_free(state);
    }
    lilv_world_free(world);
    (void)unmap;
    return values;
}

// The UI's own window inside jalv's: the one as wide as the face, and as tall as it
// at that width.
std::optional<XWindow> uiWindow(const XServerInput& x, XWindow jalv)
{
    for (XWindow w : x.descendants(jalv)) {
        const ScreenRect r = x.geometry(w);
        if (r.width > 100 && std::abs(r.height - r.width * face::kFaceHeight / face::kFaceWidth) < 2.0)
            return w;
    }
    return std::nullopt;
}

// Drawn, not only mapped: more than a handful of colours.
bool faceDrawn(const QImage& picture)
{
    if (picture.isNull())
        return false;
    QSet<QRgb> colours;
    for (int y = 0; y < picture.height(); y += 4)
        for (int x = 0; x < picture.width(); x += 4)
            colours.insert(picture.pixel(x, y));
    return colours.size() > 20;
}

TEST(JalvUiGestures, KnobAndToggleGesturesInJalvsEmbeddedUiReachItsSavedState)
{
    ScratchFolder dir;
    JackTestServer server{dir.path().string()};
    ASSERT_TRUE(server.ready()) << "jackd did not start:\n" << server.log();
    XServerInput x;
    ASSERT_TRUE(x.ok()) << x.error();

    std::map<std::string, std::string> environment{
        {"JACK_DEFAULT_SERVER", server.name()},
        {"LV2_PATH", std::string(QUORVEL_LV2_PATH) + ":/usr/lib/lv2"},
        {"XDG_CONFIG_HOME", dir.file("config")},
        {"HOME", dir.path().string()}};
    ChildProcess jalv(QUORVEL_JALV_GTK3, {"--jack-name", JackTestServer::uniqueClientName("QuorvelJalv"), kPluginUri},
                      environment, dir.path().string());
    ASSERT_TRUE(jalv.started());

    XWindow window = 0;
    std::optional<XWindow> ui;
    ASSERT_TRUE(waitFor(
        [&] {
            if (!jalv.running())
                return true;
            if (window == 0)
                window = x.findWindow(jalv.pid(), "Quorvel");
            if (window != 0 && !ui)
                ui = uiWindow(x, window);
            return ui && faceDrawn(x.picture(*ui));
        },
        60.0))
        << "jalv showed no UI:\n" << jalv.out() << jalv.err();
    ASSERT_TRUE(jalv.running()) << jalv.out() << jalv.err();
    const ScreenRect place = x.geometry(*ui);
    const FaceOnScreen face = FaceOnScreen::covering(place);
    const QImage before = x.picture(*ui);

    for (const KnobCase& c : kKnobCases)
        play(x, face, c);
    for (const ToggleCase& c : kToggleCases)
        play(x, face, c);
    const QRect lastButton = face.buttonIn(std::end(kToggleCases)[-1].parameter, place.x, place.y);
    // The UI has drawn its answer to the last click: the events before it are handled.
    QImage after;
    EXPECT_TRUE(waitFor(
        [&] {
            after = x.picture(*ui);
            return after.copy(lastButton) != before.copy(lastButton);
        },
        30.0))
        << "the last toggle clicked is drawn as it was";
    const std::string pictures = std::string(QUORVEL_BINARY_DIR) + "/tests/lv2/ui";
    std::filesystem::create_directories(pictures);
    EXPECT_TRUE(after.save(QString::fromStdString(pictures + "/jalv-gtk3-after-gestures.png")));

    // jalv's Save: Ctrl+S in its window, then the folder typed into its dialog.
    const std::string saved = dir.file("saved");
    const std::string stateFile = saved + "/state.ttl";
    // Keys go to the window under the pointer when it lies inside the focused one: the
    // pointer rests on jalv's menu bar, past its last menu, not on the UI.
    const ScreenRect jalvPlace = x.geometry(window);
    x.moveTo(jalvPlace.x + jalvPlace.width - 5, jalvPlace.y + 5);
    x.focus(window);
    x.control(XK_s);
    XWindow dialog = 0;
    ASSERT_TRUE(waitFor([&] { return (dialog = x.findWindow(jalv.pid(), "Save State")) != 0; }, 30.0))
        << "jalv opened no Save State dialog";
    // GTK may hand the keyboard to its Name entry only a moment after the dialog shows:
    // the name is typed again (over what is there) until the entry shows it.
    const auto nameInk = [](const QImage& picture) {
        int ink = 0;  // dark pixels along the top, where the Name entry runs
        for (int y = 0; y < std::min(picture.height(), 40); ++y)
            for (int x = 0; x < picture.width(); ++x)
                ink += qGray(picture.pixel(x, y)) < 110 ? 1 : 0;
        return ink;
    };
    // Typed once the dialog's top is drawn (no longer black); Return once the name shows.
    const auto drawnTop = [](const QImage& picture) {
        if (picture.isNull())
            return false;
        for (int y = 0; y < std::min(picture.height(), 40); ++y)
            for (int x = 0; x < picture.width(); ++x)
                if (qGray(picture.pixel(x, y)) < 20)
                    return false;
        return true;
    };
    QImage empty;
    ASSERT_TRUE(waitFor([&] { return drawnTop(empty = x.picture(dialog)); }, 30.0)) << "the dialog is not drawn";
    const int emptyInk = nameInk(empty);
    QImage typed;
    bool shown = false;
    for (int attempt = 0; attempt < 5 && !shown; ++attempt) {
        x.focus(dialog);
        x.control(XK_a);
        x.type(saved);
        shown = waitFor([&] { return nameInk(typed = x.picture(dialog)) > emptyInk + 300; }, 5.0);
    }
    typed.save(QString::fromStdString(pictures + "/jalv-gtk3-save-dialog.png"));
    ASSERT_TRUE(shown) << "the folder's name never showed in jalv's Save State dialog";
    // The first Return may only take the entry's completion of the path: pressed again
    // while the dialog stays and nothing is saved.
    std::map<std::string, float> values;
    bool savedState = false;
    for (int attempt = 0; attempt < 5 && !savedState; ++attempt) {
        if (x.findWindow(jalv.pid(), "Save State") != 0) {
            x.focus(dialog);
            x.key(XK_Return, true);
            x.key(XK_Return, false);
        }
        savedState = waitFor(
            [&] {
                values = portValues(stateFile);
                return values.count(symbolOf(kParam_Volume)) != 0;
            },
            5.0);
    }
    x.picture(x.root()).save(QString::fromStdString(pictures + "/jalv-gtk3-saved.png"));
    ASSERT_TRUE(savedState) << "jalv saved no state into " << saved;
    x.closeWindow(window);
    jalv.wait(10.0);

    for (const KnobCase& c : kKnobCases) {
        ASSERT_EQ(values.count(symbolOf(c.parameter)), 1u) << symbolOf(c.parameter);
        EXPECT_NEAR(values[symbolOf(c.parameter)], c.expected, 1e-5) << c.what << " on " << symbolOf(c.parameter);
    }
    for (const ToggleCase& c : kToggleCases) {
        ASSERT_EQ(values.count(symbolOf(c.parameter)), 1u) << symbolOf(c.parameter);
        EXPECT_EQ(values[symbolOf(c.parameter)], c.expected()) << c.what << " on " << symbolOf(c.parameter);
    }
}

} // namespace
} // namespace quorvel::test
