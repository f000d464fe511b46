#pragma once

// The editor's main view: the face with its sixteen knobs, five switches, waveform,
// loop selector and read-out, bound to one instrument instance. It reaches the
// instrument only through the platform's Audio Unit calls on the handle it is given:
// parameter sets with gesture notices going out, an event listener bringing changes
// back, and the instrument's sample properties for files and loop regions.
//
// Built by its view description (the read-out and the Load button come from there),
// laid out in awakeFromNib, then bound by its factory with setAU. Main thread only. // CT

#include "editor/Readout.h"
#include "editor/SampleFileDecoder.h"
#include "platform/au/AUEventListener.h"
#include "platform/au/AudioUnitTypes.h"
#include "platform/cf/CFBundle.h"
#include "platform/ui/Image.h"
#include "platform/ui/NotificationCenter.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Timer.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewClassRegistry.h"

#include <array>
#include <memory>
#include <string>

namespace quorvel::editor {
class VLKnob;
class VLButton;
class WaveView;
class LoopView;
} // namespace quorvel::editor

using quorvel::editor::LoopView;
using quorvel::editor::VLButton;
using quorvel::editor::VLKnob;
using quorvel::editor::WaveView;

class Quorvel_UIView : public quorvel::ui::View, public quorvel::ui::ViewDescriptionOwner {
public:
    using Notification = quorvel::ui::Notification;

    explicit Quorvel_UIView(const quorvel::ui::Rect& frame);
    ~Quorvel_UIView() override;   // teardown: listener, observers, sample data

    // Where the face's images are (the editor bundle); set before the description has
    // finished loading.
    static void setResourceBundle(CFBundleRef bundle);
    static CFBundleRef resourceBundle();
    // Makes the class known to view descriptions.
    static void registerViewClass();

    // Layout of the face, once the description has loaded.
    void awakeFromNib() override;

    // Binding.
    void setAU(AudioUnit au);
    void priv_addListeners();
    void priv_removeListeners();
    void priv_eventListener(void* object, const AudioUnitEvent* event, AudioUnitParameterValue value);
    void priv_synchronizeUIWithParameterValues();
    // The grains sounding in the instrument, read on the editor's own timer while the
    // editor is shown, and drawn over the waveform.
    static constexpr double kGrainFramesPerSecond = 40.0;
    void priv_updateGrainDisplay();

    // The main view's own behaviour.
    void drawRect(const quorvel::ui::Rect& rect, quorvel::ui::GraphicsContext& context) override;
    bool acceptsFirstResponder() const override { return true; }
    bool becomeFirstResponder() override { return true; }
    bool isOpaque() const override { return false; }
    unsigned draggingEntered(const quorvel::ui::DraggingInfo& info) override;
    unsigned draggingUpdated(const quorvel::ui::DraggingInfo& info) override;
    bool performDragOperation(const quorvel::ui::DraggingInfo& info) override;

    // Sample files.
    void loadAudio(quorvel::ui::View& sender);
    // Both answer whether the decode completed.
    bool loadAudioFileFromPath(const std::string& path);
    bool loadAudioFileFromPathLocal(const std::string& path);

    // Knob handlers: value changed, movement ended, reset to default.
    void handleVolumeChanged(const Notification&);
    void volumeMouseUp(const Notification&);
    void handleVolumeResetToDefault(const Notification&);
    void handleGrainSizeChanged(const Notification&);
    void grainSizeMouseUp(const Notification&);
    void handleGrainSizeResetToDefault(const Notification&);
    void handleGrainDensityChanged(const Notification&);
    void grainDensityMouseUp(const Notification&);
    void handleGrainDensityResetToDefault(const Notification&);
    void handleGrainSpeedChanged(const Notification&);
    void grainSpeedMouseUp(const Notification&);
    void handleGrainSpeedResetToDefault(const Notification&);
    void handleETypeChanged(const Notification&);
    void eTypeMouseUp(const Notification&);
    void handleETypeResetToDefault(const Notification&);
    void handledimensionChanged(const Notification&);
    void dimensionMouseUp(const Notification&);
    void handledimensionResetToDefault(const Notification&);
    void handlespreadChanged(const Notification&);
    void spreadMouseUp(const Notification&);
    void handlespreadResetToDefault(const Notification&);
    void handledryWetChanged(const Notification&);
    void dryWetMouseUp(const Notification&);
    void handledryWetResetToDefault(const Notification&);
    void handleGrainFShiftChanged(const Notification&);
    void fShiftMouseUp(const Notification&);
    void handleGrainFShiftResetToDefault(const Notification&);
    void handleGrainMagicChanged(const Notification&);
    void grainMagicMouseUp(const Notification&);
    void handleGrainMagicResetToDefault(const Notification&);
    void handleAttackChanged(const Notification&);
    void attackMouseUp(const Notification&);
    void handleAttackResetToDefault(const Notification&);
    void handleReleaseChanged(const Notification&);
    void releaseMouseUp(const Notification&);
    void handleReleaseResetToDefault(const Notification&);
    void handlePitchChanged(const Notification&);
    void pitchMouseUp(const Notification&);
    void handlePitchResetToDefault(const Notification&);
    void handleModPitchChanged(const Notification&);
    void modPitchMouseUp(const Notification&);
    void handleModPitchResetToDefault(const Notification&);
    void handleModDepthChanged(const Notification&);
    void modDepthMouseUp(const Notification&);
    void handleModDepthResetToDefault(const Notification&);
    void handleModSmoothChanged(const Notification&);
    void modSmoothMouseUp(const Notification&);
    void handleModSmoothResetToDefault(const Notification&);

    // Switch handlers and the loop region.
    void handleQuantizeChanged(const Notification&);
    void handleLoopOnOffChanged(const Notification&);
    void handleGranularModeChanged(const Notification&);
    void handleReverseModeChanged(const Notification&);
    void handleReverseGrainChanged(const Notification&);
    void handleLoopChanged(const Notification&);

    // ViewDescriptionOwner: the read-out field and the Load button's action.
    bool connectOutlet(std::string_view name, quorvel::ui::View& view) override;
    quorvel::ui::Action actionNamed(std::string_view name) override;

    // State, for the host and for tests.
    AudioUnit boundUnit() const { return mAU; }
    AUEventListenerRef eventListener() const { return mAUEventListener; }
    double sampleRate() const { return globalSampleRate; }
    bool holdsAudioData() const { return hasAudioData; }
    const quorvel::SampleBuffer& sampleBuffer() const { return audioData; }
    std::array<UInt32, 2> loopBounds() const { return {loopIndexes[0], loopIndexes[1]}; }
    float granularModeState() const { return granularModeVal; }
    float quantizeState() const { return quantizeVal; }
    float reverseGrainState() const { return reverseGrainVal; }
    quorvel::ui::TextField* readout() const { return VLDisplay; }
    VLKnob* knobFor(AudioUnitParameterID param) const;
    VLButton* buttonFor(AudioUnitParameterID param) const;
    WaveView* waveView() const { return waveDisplay; }
    LoopView* loopRegionView() const { return loopView; }

private:
    struct KnobRow;
    struct ButtonRow;
    static const KnobRow kKnobRows[16];
    static const ButtonRow kButtonRows[5];
    static const KnobRow* knobRow(AudioUnitParameterID param);

    void knobValueChanged(AudioUnitParameterID param);
    void knobMovementEnded(AudioUnitParameterID param);
    void knobResetToDefault(AudioUnitParameterID param);
    void buttonToggled(AudioUnitParameterID param);
    void sendGesture(AudioUnitEventType type, AudioUnitParameterID param);
    quorvel::readout::ReadoutContext readoutContext() const;

    void readFilePathAndReload();
    // A take of the audio inputs (a capture: path): its samples read back from the
    // instrument, the read-out saying it is unsaved.                            // CT
    static bool isTakePath(const std::string& path);
    bool showTakeFromInstrument(const std::string& path);
    void readLoopBounds();
    void showPathAsToolTip(const std::string& path);
    void fileHandOver(const std::string& path);
    bool decode(const std::string& path, quorvel::DecodeKind kind);
    std::optional<double> queryInstrumentSampleRate();

    AudioUnit mAU = nullptr;
    AUEventListenerRef mAUEventListener = nullptr;

    VLKnob* masterVol = nullptr;
    VLKnob* grainSize = nullptr;
    VLKnob* grainDensity = nullptr;
    VLKnob* grainSpeed = nullptr;
    VLKnob* grainEType = nullptr;
    VLKnob* dimension = nullptr;
    VLKnob* spread = nullptr;
    VLKnob* dryWet = nullptr;
    VLKnob* grainFShift = nullptr;
    VLKnob* grainMagic = nullptr;
    VLKnob* attack = nullptr;
    VLKnob* release = nullptr;
    VLKnob* pitch = nullptr;
    VLKnob* modPitch = nullptr;
    VLKnob* modDepth = nullptr;
    VLKnob* modSmooth = nullptr;

    VLButton* quantizeButton = nullptr;
    VLButton* granularMode = nullptr;
    VLButton* reverseButton = nullptr;
    VLButton* reverseGrainButton = nullptr;
    VLButton* loopButton = nullptr;

    quorvel::ui::TextField* VLDisplay = nullptr;
    WaveView* waveDisplay = nullptr;
    LoopView* loopView = nullptr;

    std::shared_ptr<quorvel::ui::Image> pattern;
    quorvel::ui::Rect imageRect;
    double globalSampleRate = 44100.0;
    float granularModeVal = 0.0f;
    float quantizeVal = 0.0f;
    float reverseGrainVal = 0.0f;
    bool hasAudioData = false;
    quorvel::SampleBuffer audioData;
    std::array<UInt32, 2> loopIndexes{};
    quorvel::ui::Timer grainTimer_;
    UInt32 shownGrainSequence_ = 0;
};
