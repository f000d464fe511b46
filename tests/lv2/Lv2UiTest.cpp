// Quorvel.lv2's X11 UI in a small Qt host under a real X server (xvfb-run): it opens
// embedded in the host's window and asks the plug-in for its state, follows a
// parameter change from the host, and a knob dragged with the mouse reaches the
// parameter's port inside a touch gesture; the knob and toggle gestures played through
// the X server itself (XTest) reach the ports. Pictures of the face go to the build tree.

#include "lv2/QuorvelLv2Uris.h"
#include "plugin/QuorvelParameters.h"

#include "ScratchFolder.h"
#include "FaceGestures.h"
#include "XServerInput.h"

#include <gtest/gtest.h>
#include <lv2/atom/atom.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <QApplication>
#include <QDropEvent>
#include <QImage>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QWidget>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <sndfile.h>

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <thread>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace quorvel;
using namespace quorvel::lv2;

// One call of the UI's write function. Format 0 means a plain float for a control port; otherwise
// it is the URID of the transfer protocol.
struct Write {
    std::uint32_t port;
    std::uint32_t format;
    std::vector<std::uint8_t> bytes;
};

// The host's side of the UI contract, reduced to recording: each callback finds this object
// through its handle and notes what the UI asked for, in order, for the tests to read. The UI is
// given pointers to the members, so the object must stay in place and outlive it.
class UiHost {
public:
    UiHost()
    {
        map_.handle = this;
        map_.map = [](LV2_URID_Map_Handle h, const char* uri) {
            auto& ids = static_cast<UiHost*>(h)->ids_;
            // The size is read before the insertion, so IDs start at 1 and leave 0 free as the
            // invalid one. A URI already present keeps its ID.
            return ids.emplace(uri, LV2_URID(ids.size() + 1)).first->second;
        };
        resize_.handle = this;
        resize_.ui_resize = [](LV2UI_Feature_Handle h, int w, int hgt) {
            static_cast<UiHost*>(h)->resized_ = {w, hgt};
            return 0;
        };
        touch_.handle = this;
        touch_.touch = [](LV2UI_Feature_Handle h, uint32_t port, bool grabbed) {
            // Grabs and releases share one list, so a whole gesture reads as a true entry followed
            // later by a false one for the same port.
            static_cast<UiHost*>(h)->touches_.emplace_back(port, grabbed);
        };
    }
    LV2_URID map(const char* uri) { return map_.map(this, uri); }

    // The controller is the host pointer that SetUp() passes to instantiate(). The bytes are
    // copied because the buffer belongs to the UI and need not last beyond the call.
    static void write(LV2UI_Controller c, uint32_t port, uint32_t size, uint32_t format, const void* buffer)
    {
        const auto* b = static_cast<const std::uint8_t*>(buffer);
        static_cast<UiHost*>(c)->writes_.push_back({port, format, std::vector<std::uint8_t>(b, b + size)});
    }

    LV2_URID_Map map_{};
    LV2UI_Resize resize_{};
    LV2UI_Touch touch_{};
    std::map<std::string, LV2_URID> ids_;
    std::pair<int, int> resized_{0, 0};
    std::vector<std::pair<std::uint32_t, bool>> touches_;
    std::vector<Write> writes_;
};

// Loads the UI binary into this process and plays the host around it. A test acts on the editor
// through Qt events or port_event(), lets time pass with idle() or idleUntil(), and then reads the
// records in host or grabs the picture. Each test gets a fresh fixture, so the records start empty
// before SetUp().
class Lv2UiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string binary = std::string(QUORVEL_LV2_PATH) + "/Quorvel.lv2/" + kUiBinaryName;
        // RTLD_NOW resolves the functions at once, so a missing symbol fails here with a message
        // from dlerror() rather than in the middle of a test.
        library = dlopen(binary.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        auto entry = reinterpret_cast<const LV2UI_Descriptor* (*)(uint32_t)>(dlsym(library, "lv2ui_descriptor"));
        ASSERT_NE(entry, nullptr);
        descriptor = entry(0);
        ASSERT_STREQ(descriptor->URI, kUiUri);

        // The parent is made larger than the 1050 by 480 editor, so the two cannot be confused by
        // size.
        parent.resize(1100, 520);
        parent.show();
        sampleRate = 44100.0f;
        const LV2_Options_Option options[] = {
            {LV2_OPTIONS_INSTANCE, 0, host.map(LV2_PARAMETERS__sampleRate), sizeof sampleRate,
             host.map(LV2_ATOM__Float), &sampleRate},
            {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};
        const LV2_Feature mapFeature{LV2_URID__map, &host.map_};
        // The feature's data is the window ID itself, cast to a pointer, not the address of one.
        const LV2_Feature parentFeature{LV2_UI__parent, reinterpret_cast<void*>(parent.winId())};
        const LV2_Feature resizeFeature{LV2_UI__resize, &host.resize_};
        const LV2_Feature touchFeature{LV2_UI__touch, &host.touch_};
        const LV2_Feature optionsFeature{LV2_OPTIONS__options, const_cast<LV2_Options_Option*>(options)};
        const LV2_Feature* features[] = {&mapFeature, &parentFeature, &resizeFeature, &touchFeature, &optionsFeature,
                                         nullptr};
        const std::string bundle = std::string(QUORVEL_LV2_PATH) + "/Quorvel.lv2/";
        ui = descriptor->instantiate(descriptor, kPluginUri, bundle.c_str(), UiHost::write, &host, &widget, features);
        ASSERT_NE(ui, nullptr);
        idleInterface = static_cast<const LV2UI_Idle_Interface*>(descriptor->extension_data(LV2_UI__idleInterface));
        ASSERT_NE(idleInterface, nullptr);
        // These turns let the UI send its opening messages, so they are recorded before the test
        // body starts.
        idle();
    }
    // GoogleTest calls this even when an assertion ended SetUp() early, so there may be no UI to
    // clean up. The host and the parent window are still alive here, being members of the fixture.
    void TearDown() override
    {
        if (ui != nullptr)
            descriptor->cleanup(ui);
    }

    // Idles until the condition holds, for at most a few seconds, so a loaded machine
    // is waited for; answers whether it held.
    template <typename Condition>
    bool idleUntil(Condition&& condition)
    {
        // A thousand turns with a 5 ms sleep in each make at least five seconds. The condition is
        // tested before each turn and once more after the last, so a change made by that turn
        // still counts.
        for (int turn = 0; turn < 1000; ++turn) {
            if (condition())
                return true;
            idle(1);
        }
        return condition();
    }

    void idle(int turns = 20)
    {
        // Hosts call idle at their frame rate; listener events wait a little before
        // they are delivered, so the turns are spread out.
        for (int i = 0; i < turns; ++i) {
            // A non-zero answer would mean that the UI has been closed. The default 20 turns take
            // at least 100 ms.
            EXPECT_EQ(idleInterface->idle(ui), 0);
            QApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // The editor's own widget: the one child window inside ours.
    QWidget* editorWidget()
    {
        // The UI shares this process's QApplication, so its window appears among all widgets. It
        // is recognised by its exact size alone; if the editor's size changes, this must change
        // with it, or the tests get null.
        for (QWidget* w : QApplication::allWidgets())
            if (w != &parent && w->isWindow() && w->size() == QSize(1050, 480))
                return w;
        return nullptr;
    }

    void snapshot(QWidget* w, const char* name)
    {
        const auto dir = std::filesystem::path(QUORVEL_BINARY_DIR) / "tests" / "lv2" / "ui";
        std::filesystem::create_directories(dir);
        // The pictures are for people to look at; the tests compare images in memory instead.
        w->grab().toImage().save(QString::fromStdString((dir / name).string()));
    }

    void mouse(QWidget* w, QEvent::Type type, QPointF at)
    {
        // The button state is that after the event, so a release reports none held while still
        // naming the left button as its cause.
        const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, w->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(w, &event);
    }

    // The patch:Set messages the UI sent to the plug-in: property and value atom.
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> patchSets()
    {
        // Decodes the whole record anew at each call, so the result covers everything since
        // writes_ was last cleared.
        std::vector<std::pair<std::string, std::vector<std::uint8_t>>> sets;
        for (const Write& w : host.writes_) {
            if (w.port != kPortControl || w.format != host.map(LV2_ATOM__eventTransfer))
                continue;
            const auto* object = reinterpret_cast<const LV2_Atom_Object*>(w.bytes.data());
            if (object->body.otype != host.map(LV2_PATCH__Set))
                continue;
            const LV2_Atom* property = nullptr;
            const LV2_Atom* value = nullptr;
            lv2_atom_object_get(object, host.map(LV2_PATCH__property), &property, host.map(LV2_PATCH__value), &value,
                                0);
            if (property == nullptr || value == nullptr)
                continue;
            const LV2_URID key = reinterpret_cast<const LV2_Atom_URID*>(property)->body;
            std::string name;
            // The map runs from URI to ID, so the way back is a search. The name stays empty if no
            // URI has this ID.
            for (const auto& [uri, id] : host.ids_)
                if (id == key)
                    name = uri;
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(value);
            // Header and body are copied together, so the caller can read the bytes as an atom
            // again. An integer, for example, gives 8 + 4 = 12 bytes.
            sets.emplace_back(name, std::vector<std::uint8_t>(bytes, bytes + lv2_atom_total_size(value)));
        }
        return sets;
    }

    // What the plug-in's notify port carries to the UI after a job: patch:Set messages.
    template <typename WriteValue>
    void announce(const char* property, WriteValue&& writeValue)
    {
        // Atoms need 8-byte alignment, and the forge writes straight into this buffer. The message
        // must fit in 4096 bytes, path included.
        alignas(8) std::uint8_t buffer[4096];
        LV2_Atom_Forge forge;
        lv2_atom_forge_init(&forge, &host.map_);
        lv2_atom_forge_set_buffer(&forge, buffer, sizeof buffer);
        LV2_Atom_Forge_Frame frame;
        // With a plain buffer the forge's reference is the address of what it wrote, so it can be
        // used as the atom to send.
        auto* atom = reinterpret_cast<LV2_Atom*>(lv2_atom_forge_object(&forge, &frame, 0, host.map(LV2_PATCH__Set)));
        lv2_atom_forge_key(&forge, host.map(LV2_PATCH__property));
        lv2_atom_forge_urid(&forge, host.map(property));
        lv2_atom_forge_key(&forge, host.map(LV2_PATCH__value));
        // The callback must write exactly one atom, which becomes the value of the key just
        // written.
        writeValue(forge);
        lv2_atom_forge_pop(&forge, &frame);
        // The UI receives a bare object under the event transfer format, not a sequence, so one
        // call carries one property.
        descriptor->port_event(ui, kPortNotify, lv2_atom_total_size(atom), host.map(LV2_ATOM__eventTransfer), atom);
    }

    UiHost host;
    QWidget parent;
    float sampleRate = 0.0f;
    void* library = nullptr;
    const LV2UI_Descriptor* descriptor = nullptr;
    const LV2UI_Idle_Interface* idleInterface = nullptr;
    LV2UI_Handle ui = nullptr;
    LV2UI_Widget widget = nullptr;
};

TEST_F(Lv2UiTest, OpensEmbeddedAtItsSizeAndAsksThePluginForItsState)
{
    EXPECT_NE(widget, nullptr);
    EXPECT_EQ(host.resized_, std::make_pair(1050, 480));
    QWidget* editor = editorWidget();
    ASSERT_NE(editor, nullptr);
    snapshot(editor, "lv2-ui-opened.png");

    // The first message to the plug-in is a patch:Get on the control port.
    ASSERT_FALSE(host.writes_.empty());
    const Write& first = host.writes_.front();
    EXPECT_EQ(first.port, kPortControl);
    EXPECT_EQ(first.format, host.map(LV2_ATOM__eventTransfer));
    // The size is checked before the bytes are read as an object header.
    ASSERT_GE(first.bytes.size(), sizeof(LV2_Atom_Object));
    const auto* object = reinterpret_cast<const LV2_Atom_Object*>(first.bytes.data());
    EXPECT_EQ(object->body.otype, host.map(LV2_PATCH__Get));
}

TEST_F(Lv2UiTest, AParameterChangeFromTheHostMovesItsKnob)
{
    QWidget* editor = editorWidget();
    ASSERT_NE(editor, nullptr);
    const QImage before = editor->grab().toImage();
    const float value = 0.0f;
    descriptor->port_event(ui, kParam_GrainSize, sizeof value, 0, &value);
    // The grain-size knob (bottom-left corner 6, 225; 90 points square) changes, the
    // volume knob beside it does not.
    const QRect grainSize(6, 480 - 225 - 90, 90, 90);
    // The editor measures from the bottom and Qt from the top, so the knob's upper edge is at 480
    // - 225 - 90 = 165. Waiting for a changed picture allows for the delay before the event is
    // delivered.
    EXPECT_TRUE(idleUntil([&] { return editor->grab().toImage().copy(grainSize) != before.copy(grainSize); }));
    // The extra turns give a write back to the host time to appear before the checks below look
    // for one.
    idle();
    const QImage after = editor->grab().toImage();
    snapshot(editor, "lv2-ui-grain-size-0.png");
    // A patch far from the knob must stay the same to the pixel, which shows that the change was
    // local and not a redraw of the whole face.
    const QRect far(900, 5, 60, 20);
    EXPECT_EQ(before.copy(far), after.copy(far));
    // The host's own change is not written back to it.
    for (const Write& w : host.writes_)
        EXPECT_NE(w.port, std::uint32_t(kParam_GrainSize));
}

TEST_F(Lv2UiTest, AKnobDraggedWithTheMouseReachesItsPortInATouchGesture)
{
    QWidget* editor = editorWidget();
    ASSERT_NE(editor, nullptr);
    // Drops the messages sent on opening, leaving those of the gesture.
    host.writes_.clear();
    // The knob's middle in Qt's coordinates is (51, 210). Ten moves of 2 pixels take the pointer
    // up to y = 190.
    const QPointF centre(6 + 45, 480 - (225 + 45));
    mouse(editor, QEvent::MouseButtonPress, centre);
    for (int step = 1; step <= 10; ++step)
        mouse(editor, QEvent::MouseMove, centre - QPointF(0, 2.0 * step));
    mouse(editor, QEvent::MouseButtonRelease, centre - QPointF(0, 20));
    // The release of the touch ends the gesture, so the waiting stops there and not at the first
    // value written.
    EXPECT_TRUE(idleUntil([&] {
        return !host.touches_.empty() && host.touches_.back() == std::make_pair(std::uint32_t(kParam_GrainSize), false);
    }));
    snapshot(editor, "lv2-ui-grain-size-dragged.png");

    std::vector<float> written;
    for (const Write& w : host.writes_)
        if (w.port == kParam_GrainSize && w.format == 0 && w.bytes.size() == sizeof(float)) {
            float v;
            std::memcpy(&v, w.bytes.data(), sizeof v);
            written.push_back(v);
        }
    ASSERT_FALSE(written.empty());
    // Dragging upwards raises the value, so the last one written must lie above the starting value
    // and within the range's top of 1.
    EXPECT_GT(written.back(), kParameters[kParam_GrainSize].constructionValue);
    EXPECT_LE(written.back(), 1.0f);
    ASSERT_FALSE(host.touches_.empty());
    EXPECT_EQ(host.touches_.front(), std::make_pair(std::uint32_t(kParam_GrainSize), true));
    EXPECT_EQ(host.touches_.back(), std::make_pair(std::uint32_t(kParam_GrainSize), false));
}

TEST_F(Lv2UiTest, AFileDroppedOnTheEditorGoesToThePluginAsItsSampleAndTheAnnouncedLoopShows)
{
    QWidget* editor = editorWidget();
    ASSERT_NE(editor, nullptr);
    const quorvel::test::ScratchFolder scratch;
    const std::string path = scratch.file("dropped.wav");
    {
        constexpr int kFrames = 44100;
        std::vector<float> data(2 * kFrames);
        for (int i = 0; i < kFrames; ++i)
            data[2 * i] = data[2 * i + 1] = float(0.8 * std::sin(i * 0.01) * std::exp(-i / 20000.0));
        SF_INFO info{};
        info.samplerate = 44100;
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
        ASSERT_NE(file, nullptr);
        sf_writef_float(file, data.data(), kFrames);
        sf_close(file);
    }
    host.writes_.clear();

    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
    const QPointF at(500, 400);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(editor, &enter);
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(editor, &drop);
    EXPECT_TRUE(idleUntil([&] { return !patchSets().empty(); }));
    idle();

    // Only the path travels: the plug-in decodes it and loops all of it itself.
    const auto sets = patchSets();
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].first, kSampleUri);
    const auto* value = reinterpret_cast<const LV2_Atom*>(sets[0].second.data());
    EXPECT_EQ(value->type, host.map(LV2_ATOM__Path));
    EXPECT_STREQ(static_cast<const char*>(LV2_ATOM_BODY_CONST(value)), path.c_str());

    // The plug-in announces the sample and a loop region; the editor shows the region.
    const QImage wholeFile = editor->grab().toImage();
    announce(kSampleUri, [&](LV2_Atom_Forge& f) { lv2_atom_forge_path(&f, path.c_str(), std::uint32_t(path.size())); });
    announce(kLoopStartUri, [](LV2_Atom_Forge& f) { lv2_atom_forge_int(&f, 11025); });
    announce(kLoopEndUri, [](LV2_Atom_Forge& f) { lv2_atom_forge_int(&f, 22050); });
    const QRect waveform(0, 480 - 190, 1050, 190);
    EXPECT_TRUE(idleUntil([&] { return editor->grab().toImage().copy(waveform) != wholeFile.copy(waveform); }));
    idle();
    snapshot(editor, "lv2-ui-dropped-and-looped.png");
    // Nothing was sent back: announcements only inform the editor.
    EXPECT_EQ(patchSets().size(), 1u);
}

// The gestures of every knob and toggle, played through the X server as a hand plays
// them: the values the host's ports end with are what the drags, wheel notches and
// clicks ask for. Knob places are the face layout's, scaled by the embedded window's
// size as the server reports it.
TEST_F(Lv2UiTest, KnobAndToggleGesturesThroughTheXServerReachThePorts)
{
    quorvel::test::XServerInput x;
    ASSERT_TRUE(x.ok()) << x.error();
    QWidget* editor = editorWidget();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(idleUntil([&] { return x.geometry(editor->winId()).width > 0; }));
    using quorvel::test::KnobCase;
    using quorvel::test::ToggleCase;
    const quorvel::test::ScreenRect place = x.geometry(editor->winId());
    const auto face = quorvel::test::FaceOnScreen::covering(place);

    const QImage before = editor->grab().toImage();
    for (const KnobCase& c : quorvel::test::kKnobGestures)
        descriptor->port_event(ui, c.parameter, sizeof c.start, 0, &c.start);
    // The knobs show the host's values before a hand touches them.
    EXPECT_TRUE(idleUntil([&] {
        const QImage now = editor->grab().toImage();
        for (const KnobCase& c : quorvel::test::kKnobGestures) {
            const QRect knob = face.knobIn(c.parameter, place.x, place.y);
            if (now.copy(knob) == before.copy(knob))
                return false;
        }
        return true;
    }));
    host.writes_.clear();
    host.touches_.clear();

    for (const KnobCase& c : quorvel::test::kKnobGestures)
        play(x, face, c);
    for (const ToggleCase& c : quorvel::test::kToggleGestures)
        play(x, face, c);

    const auto written = [&](std::uint32_t port) {
        std::vector<float> values;
        for (const Write& w : host.writes_)
            if (w.port == port && w.format == 0 && w.bytes.size() == sizeof(float)) {
                float v;
                std::memcpy(&v, w.bytes.data(), sizeof v);
                values.push_back(v);
            }
        return values;
    };
    // The events are handled in order: once the last toggle's third press is written,
    // every gesture before it is too.
    const ToggleCase& last = std::end(quorvel::test::kToggleGestures)[-1];
    EXPECT_TRUE(idleUntil([&] { return written(last.parameter).size() >= std::size_t(last.clicks); }));
    idle();
    // What the X server shows of the embedded window.
    const auto dir = std::filesystem::path(QUORVEL_BINARY_DIR) / "tests" / "lv2" / "ui";
    EXPECT_TRUE(x.picture(editor->winId()).save(QString::fromStdString((dir / "lv2-ui-x-server-gestures.png").string())));

    for (const KnobCase& c : quorvel::test::kKnobGestures) {
        const std::vector<float> values = written(c.parameter);
        ASSERT_FALSE(values.empty()) << c.what << ": nothing reached port " << c.parameter;
        EXPECT_NEAR(values.back(), c.expected, 1e-5) << c.what << " from " << c.start;
    }
    for (const ToggleCase& c : quorvel::test::kToggleGestures) {
        const std::vector<float> values = written(c.parameter);
        std::vector<float> flips;
        for (int i = 0; i < c.clicks; ++i)
            flips.push_back(i % 2 == 0 ? 1.0f - c.start : c.start);
        EXPECT_EQ(values, flips) << c.what;
    }
    // Drags and wheel notches are touch gestures the host can record; a reset is not.
    for (const KnobCase& c : quorvel::test::kKnobGestures) {
        if (c.gesture == quorvel::test::KnobGesture::dragThenDoubleClick)
            continue;
        EXPECT_NE(std::find(host.touches_.begin(), host.touches_.end(), std::make_pair(c.parameter, true)),
                  host.touches_.end())
            << c.what;
    }
}

} // namespace
