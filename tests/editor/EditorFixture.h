#pragma once

// An editor opened on an instrument instance as a host opens it: the instrument through
// the component registry, the editor made by its factory from the editor bundle in the
// build tree, its view in a window under Qt's offscreen platform, and input as real
// toolkit events through the window's own dispatch. A second event listener, registered
// as the host would, sees what the editor sends.

#include "editor/Quorvel_UIView.h"
#include "editor/Quorvel_ViewFactory.h"
#include "platform/au/AUEventListener.h"
#include "platform/au/AudioComponent.h"
#include "platform/ui/EventSynthesizer.h"
#include "platform/ui/SystemLog.h"
#include "platform/ui/Window.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace editortest {

// Events a host-side listener saw, in order.
struct SeenEvent {
    AudioUnitEventType type;
    AudioUnitParameterID param;
    float value;
};

class EventRecorder {
public:
    // Listens to every parameter's gestures and value changes, and to the loop-bounds
    // property, without coalescing.
    explicit EventRecorder(AudioUnit unit);
    ~EventRecorder();
    std::vector<SeenEvent> events;
    int count(AudioUnitEventType type, AudioUnitParameterID param) const;
    void clear() { events.clear(); }

private:
    AUEventListenerRef listener_ = nullptr;
};

class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    std::vector<std::string> lines;

private:
    quorvel::ui::SystemLogSink previous_;
};

// The editor bundle of the build tree, for its view description and images.
CFBundleRef editorBundle();

// A stereo float WAV of `frames` frames at `rate`, a sine on each channel; its path.
std::string writeTestWav(const std::string& name, std::uint32_t frames, int rate = 44100);

class EditorTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Opens an editor on `unit` (the fixture's instrument by default) in a window.
    void openEditor();
    void closeEditor();

    // Lets queued listener events arrive.
    void deliverEvents(double seconds = 0.02);

    float parameter(AudioUnitParameterID id) const;
    void setParameterAsHost(AudioUnitParameterID id, float value);
    std::string readoutText() const;

    // Presses and releases at a point; drags from one point through `steps` moves.
    void click(quorvel::ui::Point p);
    void drag(quorvel::ui::Point from, double dy, int steps);

    AudioUnit unit = nullptr;
    std::unique_ptr<quorvel::ui::Window> window;
    Quorvel_UIView* view = nullptr;
    std::unique_ptr<quorvel::ui::EventSynthesizer> input;
};

} // namespace editortest
