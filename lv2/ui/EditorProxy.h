#pragma once

// The instrument as the editor sees it inside an LV2 UI: an instance of a component
// registered in this process whose calls are served by the UI, not by the instrument
// (which may run in another process). The editor's code stays as it is:
//
//   parameter sets       -> port writes, framed by ui:touch from the editor's gestures
//   parameter gets       <- the last value of the port
//   sample hand-over     -> the path as the plug-in's sample property (its worker decodes
//                           it); the audio data itself is not sent
//   loop bounds set      -> the two loop properties
//   path and loop gets   <- the last state the plug-in announced
//   port changes         <- delivered as the parameter events the editor listens to
//   announcements        <- delivered as property changes of the path and loop bounds
//
// Main (UI) thread only.

#include "lv2/QuorvelLv2Uris.h"
#include "plugin/QuorvelGrainDisplay.h"
#include "platform/au/AUEventListener.h"
#include "platform/au/AudioUnitTypes.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace quorvel::lv2 {

// What the proxy sends towards the plug-in.
class PluginChannel {
public:
    virtual ~PluginChannel() = default;
    virtual void writeParameter(std::uint32_t id, float value) = 0;
    virtual void touchParameter(std::uint32_t id, bool grabbed) = 0;
    virtual void setSamplePath(const std::string& path) = 0;
    virtual void setLoopBounds(std::uint32_t start, std::uint32_t stop) = 0;
};

class EditorProxy {
public:
    // editorBundle: the Quorvel_ViewFactory.bundle the Cocoa view answer names.
    EditorProxy(PluginChannel& channel, std::string editorBundle, double sampleRate);  // CT
    ~EditorProxy();
    EditorProxy(const EditorProxy&) = delete;
    EditorProxy& operator=(const EditorProxy&) = delete;

    AudioUnit unit() const { return unit_; }  // null when the component could not be opened

    // From the host: a control port moved; the editor follows unless it is the value
    // it sent itself.                                                        // CT
    void portChanged(std::uint32_t id, float value);
    // From the plug-in's announcements.                                      // CT
    void sampleAnnounced(const std::string& path);
    void loopStartAnnounced(std::uint32_t frames);
    void loopEndAnnounced(std::uint32_t frames);
    // The grains the plug-in sent: `size` bytes of a QuorvelGrainDisplay, cut after
    // its last grain.                                                        // CT
    void grainsArrived(const void* data, std::uint32_t size);

    // The instance calls, served here (see EditorProxy.cpp).
    OSStatus getPropertyInfo(AudioUnitPropertyID id, UInt32* size, Boolean* writable);
    OSStatus getProperty(AudioUnitPropertyID id, void* data, UInt32* size);
    OSStatus setProperty(AudioUnitPropertyID id, const void* data, UInt32 size);
    OSStatus getParameter(AudioUnitParameterID id, Float32* value);
    OSStatus setParameter(AudioUnitParameterID id, Float32 value);
    OSStatus addPropertyListener(AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc, void* data);
    OSStatus removePropertyListener(AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc, void* data,
                                    bool anyData);

private:
    struct Listener {
        AudioUnitPropertyID id;
        AudioUnitPropertyListenerProc proc;
        void* data;
    };
    static void gestureEvent(void* self, void*, const AudioUnitEvent* event, UInt64, AudioUnitParameterValue);
    void tellPropertyListeners(AudioUnitPropertyID id);

    PluginChannel& channel_;
    std::string editorBundle_;
    double sampleRate_;
    AudioUnit unit_ = nullptr;
    AUEventListenerRef gestures_ = nullptr;
    std::vector<Listener> listeners_;

    std::array<float, kNumberOfParameters> parameters_{};
    std::string samplePath_;
    std::uint32_t loopStart_ = 0;
    std::uint32_t loopStop_ = 0;
    std::string pathSentByEditor_;  // its own hand-over, not announced back to it
    bool wholeFileLoopPending_ = false;
    QuorvelGrainDisplay grains_{};
};

} // namespace quorvel::lv2
