/*
 * Opens the editor on a live instrument, feeds it mouse input and records what a host-side
 * listener hears. SetUp creates the instrument, openEditor puts the factory's view in a window
 * with an event synthesizer, and closeEditor, which TearDown also calls, takes them down in
 * reverse. Listener events travel through the current thread's run loop, so a test calls
 * deliverEvents between an action and a check that depends on them.
 */
#include "EditorFixture.h"

#include "QuorvelHarness.h"
#include "platform/cf/RunLoop.h"
#include "platform/ui/Application.h"

#include <sndfile.h>

#include <cmath>
#include <filesystem>

namespace editortest {

namespace ui = quorvel::ui;

namespace {
// The listener's callback; userData is the recorder's events vector. The event's argument is a
// union, so the type decides which member holds the id: a property change on 65533 is stored with
// param 65533.
void recordEvent(void* userData, void*, const AudioUnitEvent* event, UInt64, AudioUnitParameterValue value)
{
    auto* events = static_cast<std::vector<SeenEvent>*>(userData);
    const AudioUnitParameterID id = event->mEventType == kAudioUnitEvent_PropertyChange
                                        ? event->mArgument.mProperty.mPropertyID
                                        : event->mArgument.mParameter.mParameterID;
    events->push_back({event->mEventType, id, value});
}
} // namespace

EventRecorder::EventRecorder(AudioUnit unit)
{
    // The listener keeps the address of events, so a recorder must stay where it was built until
    // its destructor has run.
    AUEventListenerCreate(recordEvent, &events, CFRunLoopGetCurrent(), kCFRunLoopDefaultMode, 0.0f, 0.0f,
                          &listener_);
    // Ids 0 to 20 with three event types each make 63 registrations; a parameter numbered 21 or
    // higher would go unheard.
    for (AudioUnitParameterID id = 0; id < 21; ++id) {
        for (AudioUnitEventType type : {kAudioUnitEvent_BeginParameterChangeGesture,
                                        kAudioUnitEvent_EndParameterChangeGesture,
                                        kAudioUnitEvent_ParameterValueChange}) {
            AudioUnitEvent e{};
            e.mEventType = type;
            e.mArgument.mParameter = {unit, id, kAudioUnitScope_Global, 0};
            AUEventListenerAddEventType(listener_, this, &e);
        }
    }
    AudioUnitEvent loop{};
    loop.mEventType = kAudioUnitEvent_PropertyChange;
    loop.mArgument.mProperty = {unit, 65533, kAudioUnitScope_Global, 0};
    AUEventListenerAddEventType(listener_, this, &loop);
}

// The listener goes before the members do, so no callback can write into a destroyed vector.
EventRecorder::~EventRecorder() { AUListenerDispose(listener_); }

int EventRecorder::count(AudioUnitEventType type, AudioUnitParameterID param) const
{
    int n = 0;
    for (const SeenEvent& e : events)
        n += e.type == type && e.param == param;
    return n;
}

LogCapture::LogCapture()
{
    // The sink holds this, and the message is copied because a string_view does not own its text.
    // Nested captures must end in reverse order of creation, or the sink of a destroyed capture is
    // put back.
    previous_ = ui::setSystemLogSinkForTesting([this](std::string_view m) { lines.emplace_back(m); });
}
LogCapture::~LogCapture() { ui::setSystemLogSinkForTesting(previous_); }

CFBundleRef editorBundle()
{
    // Opened once per process. A failed open is kept as null and not tried again, so just the
    // first caller reports the error.
    static CFBundleRef bundle = [] {
        std::string error;
        CFBundleRef b = quorvel::BundleLoader::open(QUORVEL_EDITOR_BUNDLE_DIR, &error);
        if (b == nullptr)
            ADD_FAILURE() << error;
        return b;
    }();
    return bundle;
}

std::string writeTestWav(const std::string& path, std::uint32_t frames, int rate)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_NE(file, nullptr) << path;
    std::vector<float> samples(2 * std::size_t(frames));
    for (std::uint32_t i = 0; i < frames; ++i) {
        // A swell over the file, so the waveform has a shape to look at.
        const double swell = 0.15 + 0.8 * std::sin(M_PI * i / frames) * (0.6 + 0.4 * std::sin(i * 24.0 / frames));
        samples[2 * i] = float(swell * std::sin(2 * M_PI * 220.0 * i / rate));
        samples[2 * i + 1] = float(swell * std::sin(2 * M_PI * 331.0 * i / rate));
    }
    if (file != nullptr) {
        sf_writef_float(file, samples.data(), frames);
        sf_close(file);
    }
    return path;
}

void EditorTest::SetUp()
{
    ASSERT_EQ(AudioComponentInstanceNew(qtest::quorvelComponent(), &unit), noErr);
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
}

void EditorTest::TearDown()
{
    // The editor goes first because its view was made on this unit.
    closeEditor();
    // Null when SetUp failed to create the instrument; TearDown still runs then.
    if (unit != nullptr)
        AudioComponentInstanceDispose(unit);
}

void EditorTest::openEditor()
{
    Quorvel_ViewFactory factory(editorBundle());
    std::unique_ptr<ui::View> made = factory.uiViewForAudioUnit(unit, ui::Size{1050, 480});
    ASSERT_NE(made, nullptr);
    view = dynamic_cast<Quorvel_UIView*>(made.get());
    ASSERT_NE(view, nullptr);
    const ui::Rect frame = made->frame();
    window = std::make_unique<ui::Window>(ui::Rect{100, 100, frame.width(), frame.height()}, "Quorvel");
    window->setContentView(std::move(made));
    window->show();
    input = std::make_unique<ui::EventSynthesizer>(*window);
    deliverEvents();
}

void EditorTest::closeEditor()
{
    input.reset();
    window.reset();
    view = nullptr;
}

void EditorTest::deliverEvents(double seconds)
{
    auto& app = ui::Application::shared();
    app.runFor(seconds);
    // On a loaded machine the listener's deliveries (and the property calls they make,
    // which queue deliveries of their own) can fall behind a fixed wait: go on until the
    // main run loop holds no default-mode work, for a few seconds at most.
    quorvel::RunLoop* loop = CFRunLoopGetCurrent();
    app.runUntil([loop] { return loop->secondsUntilNextWork() < 0; }, 5.0);
}

float EditorTest::parameter(AudioUnitParameterID id) const
{
    AudioUnitParameterValue v = -1.0f;
    EXPECT_EQ(AudioUnitGetParameter(unit, id, kAudioUnitScope_Global, 0, &v), noErr);
    return v;
}

void EditorTest::setParameterAsHost(AudioUnitParameterID id, float value)
{
    const AudioUnitParameter p{unit, id, kAudioUnitScope_Global, 0};
    // With no listener named as the sender, the change is announced to the listeners on this
    // parameter, the editor's among them.
    ASSERT_EQ(AUParameterSet(nullptr, nullptr, &p, value, 0), noErr);
}

std::string EditorTest::readoutText() const { return view->readout()->stringValue(); }

void EditorTest::click(ui::Point p)
{
    input->advanceTime(1.0);   // never part of an earlier click
    input->mouseDown(p);
    input->mouseUp(p);
}

void EditorTest::drag(ui::Point from, double dy, int steps)
{
    // Keeps the press from counting as a second click. With dy 20 and 10 steps the moves are 2
    // points apart; zero steps leave a press and a release.
    input->advanceTime(1.0);
    input->mouseDown(from);
    for (int i = 1; i <= steps; ++i)
        input->mouseDragged(ui::Point{from.x, from.y + dy * i / steps});
    input->mouseUp(ui::Point{from.x, from.y + dy});
}

} // namespace editortest
