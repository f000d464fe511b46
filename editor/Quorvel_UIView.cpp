// The main view: the face's layout, the binding to the instrument (listener, dispatch,
// synchronisation), drawing and teardown. The handlers of the controls are in
// Quorvel_UIViewHandlers.cpp, sample loading and drops in Quorvel_UIViewLoading.cpp.

#include "editor/Quorvel_UIView.h"

#include "editor/EditorNotifications.h"
#include "editor/FaceLayout.h"
#include "editor/Quorvel_UIViewTables.h"
#include "editor/LoopView.h"
#include "editor/VLButton.h"
#include "editor/VLKnob.h"
#include "editor/WaveView.h"
#include "platform/au/AudioComponent.h"
#include "platform/ui/AssertionHandler.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Window.h"
#include "plugin/QuorvelGrainDisplay.h"
#include "plugin/QuorvelProperties.h"

#include <cmath>

using namespace quorvel;
using namespace quorvel::editor;
namespace ui = quorvel::ui;

namespace {

CFBundleRef gResourceBundle = nullptr;

std::string imagePath(const char* name)
{
    if (gResourceBundle == nullptr || name[0] == '\0')
        return {};
    CFStringRef path = CFBundleCopyPathForImageResource(gResourceBundle, CFStringMakeConstantString(name));
    if (path == nullptr)
        return {};
    std::string text = toStdString(path);
    CFRelease(path);
    return text;
}

// The listener's callback: the user data is the main view.
void EventListenerDispatcher(void* inUserData, void* inObject, const AudioUnitEvent* inEvent, UInt64,
                             AudioUnitParameterValue inValue)
{
    static_cast<Quorvel_UIView*>(inUserData)->priv_eventListener(inObject, inEvent, inValue);
}

// Registers begin gesture, end gesture and value change of the record's parameter.
void addParamListener(AUEventListenerRef listener, void* object, AudioUnitEvent* event)
{
    for (AudioUnitEventType type : {kAudioUnitEvent_BeginParameterChangeGesture,
                                    kAudioUnitEvent_EndParameterChangeGesture,
                                    kAudioUnitEvent_ParameterValueChange}) {
        event->mEventType = type;
        AUEventListenerAddEventType(listener, object, event);
    }
}

constexpr const char* kInitialReadout = "No File Loaded\n Press Load \n Or Drag a sound file on the loop area";

} // namespace

Quorvel_UIView::Quorvel_UIView(const ui::Rect& frame) : ui::View(frame) {}

Quorvel_UIView::~Quorvel_UIView()
{
    grainTimer_.stop();
    priv_removeListeners();
    ui::NotificationCenter::defaultCenter().removeObserver(this);
    // The waveform view only refers to the samples and never reads them while it goes.
    audioData = {};
}

void Quorvel_UIView::setResourceBundle(CFBundleRef bundle) { gResourceBundle = bundle; }
CFBundleRef Quorvel_UIView::resourceBundle() { return gResourceBundle; }

void Quorvel_UIView::registerViewClass()
{
    ui::ViewClassRegistry::shared().registerClass(
        "Quorvel_UIView", [](const ui::Rect& frame) { return std::make_unique<Quorvel_UIView>(frame); });
}

const Quorvel_UIView::KnobRow* Quorvel_UIView::knobRow(AudioUnitParameterID param)
{
    for (const KnobRow& row : kKnobRows)
        if (row.param == param)
            return &row;
    return nullptr;
}

VLKnob* Quorvel_UIView::knobFor(AudioUnitParameterID param) const
{
    const KnobRow* row = knobRow(param);
    return row ? this->*(row->field) : nullptr;
}

VLButton* Quorvel_UIView::buttonFor(AudioUnitParameterID param) const
{
    for (const ButtonRow& row : kButtonRows)
        if (row.param == param)
            return this->*(row.field);
    return nullptr;
}

// ---- Layout -----------------------------------------------------------------------

void Quorvel_UIView::awakeFromNib()
{
    // 1. The background, whose pixel width is the width of the sample views.
    pattern = ui::Image::fromFile(imagePath(face::kBackgroundImage));
    const double backgroundWidth =
        pattern ? double(pattern->representations().front().pixelsWide) : face::kFaceWidth;

    // 2. Files dropped anywhere on the face come here.
    registerForDraggedTypes({ui::kFilenamesPboardType});

    // 3. Waveform, and the loop selector over it.
    const ui::Rect sampleFrame{0, face::kSampleViewY, backgroundWidth, face::kSampleViewHeight};
    waveDisplay = addSubview(std::make_unique<WaveView>(sampleFrame));
    loopView = addSubview(std::make_unique<LoopView>(sampleFrame));

    // 4. Knobs, in the order of the layout table: later ones lie on top.
    const std::string standardStrip = imagePath(face::kStandardKnobStrip);
    const std::string bidirectionalStrip = imagePath(face::kBidirectionalKnobStrip);
    for (const face::KnobPlace& place : face::kKnobs) {
        const KnobRow* row = knobRow(place.parameter);
        const ui::Rect frame{place.x, place.y, face::kKnobSide, face::kKnobSide};
        const std::string& strip =
            place.strip == face::KnobStrip::bidirectional ? bidirectionalStrip : standardStrip;
        VLKnob* knob = addSubview(std::make_unique<VLKnob>(frame, strip));
        knob->setIdentifier(place.field);
        this->*(row->field) = knob;
    }

    // 5. Switches.
    for (const face::ButtonPlace& place : face::kButtons) {
        for (const ButtonRow& row : kButtonRows) {
            if (row.param != place.parameter)
                continue;
            auto button = std::make_unique<VLButton>(ui::Rect{place.x, place.y, place.width, place.height});
            this->*(row.field) = button.get();
            button->getResourceWithAltenate(imagePath(place.offImage), imagePath(place.onImage));
            button->setIdentifier(place.field);
            addSubview(std::move(button));
        }
    }

    // 6. One image pixel per point over the whole face.
    if (pattern)
        pattern->setSize(frame().size);

    // 7. The read-out. Avenir Next Condensed where it is installed, else the condensed
    //    face of the editor's lettering.
    if (VLDisplay != nullptr) {
        VLDisplay->setFont(ui::Font("Avenir Next Condensed", 16.0, VLDisplay->font().fallbackFamily()));
        VLDisplay->setDrawsBackground(true);
        VLDisplay->setStringValue(kInitialReadout);
    }

    // 8. The background's source is the view's frame, in points of its own bounds.
    imageRect = frame();
    setBounds(ui::Rect{0, 0, frame().width(), frame().height()});

    // 9. Initial state.
    audioData = {};
    hasAudioData = false;
    granularModeVal = quantizeVal = reverseGrainVal = 0.0f;
}

bool Quorvel_UIView::connectOutlet(std::string_view name, ui::View& view)
{
    if (name == "VLDisplay") {
        VLDisplay = dynamic_cast<ui::TextField*>(&view);
        return VLDisplay != nullptr;
    }
    return false;
}

ui::Action Quorvel_UIView::actionNamed(std::string_view name)
{
    if (name == "loadAudio:")
        return [this](ui::View& sender) { loadAudio(sender); };
    return {};
}

// ---- Drawing ----------------------------------------------------------------------

void Quorvel_UIView::drawRect(const ui::Rect& rect, ui::GraphicsContext& context)
{
    if (!pattern)
        return;
    // The part of the background under the rectangle: image points are the view's
    // bounds points, so a redraw of the whole view shows the whole background, and a
    // part of it never gets the whole background squeezed in.
    const ui::Rect from = rect;
    pattern->drawInRect(context, rect, from, ui::CompositingOperation::Copy, 1.0);
}

// ---- Binding ----------------------------------------------------------------------

void Quorvel_UIView::setAU(AudioUnit au)
{
    if (mAU != nullptr)
        priv_removeListeners();
    mAU = au;

    auto& centre = ui::NotificationCenter::defaultCenter();
    auto subscribe = [&](const void* control, const char* name, void (Quorvel_UIView::*handler)(const Notification&)) {
        centre.addObserver(this, name, control, [this, handler](const Notification& n) { (this->*handler)(n); });
    };
    for (const KnobRow& row : kKnobRows)
        subscribe(this->*(row.field), kknobValueChangedNotification, row.changed);
    subscribe(loopView, kSelectedAreaChangedNotification, &Quorvel_UIView::handleLoopChanged);
    for (const ButtonRow& row : kButtonRows)
        subscribe(this->*(row.field), kButtonValueChangeNotification, row.toggled);
    for (const KnobRow& row : kKnobRows)
        subscribe(this->*(row.field), kknobMovementEndedNotification, row.mouseUp);
    for (const KnobRow& row : kKnobRows)
        subscribe(this->*(row.field), kknobValueResetToDefaultNotification, row.reset);

    const std::optional<double> rate = queryInstrumentSampleRate();
    if (!rate && VLDisplay != nullptr)
        VLDisplay->setStringValue(kSampleRateFailureText);
    globalSampleRate = rate.value_or(44100.0);

    priv_addListeners();
    grainTimer_.startRepeating(1.0 / kGrainFramesPerSecond, [this] { priv_updateGrainDisplay(); });
    // A failed read is logged by the assertion handler and ends the synchronisation;
    // the binding and the host carry on.
    try {
        priv_synchronizeUIWithParameterValues();
    } catch (const ui::InternalInconsistencyException&) {
    }
}

std::optional<double> Quorvel_UIView::queryInstrumentSampleRate()
{
    Float64 rate = 0.0;
    UInt32 size = sizeof rate;
    if (mAU == nullptr ||
        AudioUnitGetProperty(mAU, kAudioUnitProperty_SampleRate, kAudioUnitScope_Global, 0, &rate, &size) != noErr)
        return std::nullopt;
    return rate;
}

void Quorvel_UIView::priv_addListeners()
{
    if (mAU == nullptr)
        return;
    AUEventListenerCreate(EventListenerDispatcher, this, CFRunLoopGetCurrent(), kCFRunLoopDefaultMode, 0.0005f,
                          0.0005f, &mAUEventListener);
    if (mAUEventListener == nullptr)
        return;
    AudioUnitEvent event{};
    event.mArgument.mParameter = {mAU, 0, kAudioUnitScope_Global, 0};
    for (AudioUnitParameterID id : kListenedParameters) {
        event.mArgument.mParameter.mParameterID = id;
        addParamListener(mAUEventListener, this, &event);
    }
    for (AudioUnitPropertyID id : {AudioUnitPropertyID(kQuorvelProperty_FilePath),
                                   AudioUnitPropertyID(kQuorvelProperty_LoopBounds)}) {
        AudioUnitEvent property{};
        property.mEventType = kAudioUnitEvent_PropertyChange;
        property.mArgument.mProperty = {mAU, id, kAudioUnitScope_Global, 0};
        AUEventListenerAddEventType(mAUEventListener, this, &property);
    }
}

void Quorvel_UIView::priv_removeListeners()
{
    if (mAUEventListener != nullptr)
        AUListenerDispose(mAUEventListener);
    mAUEventListener = nullptr;
    mAU = nullptr;
}

void Quorvel_UIView::priv_eventListener(void*, const AudioUnitEvent* event, AudioUnitParameterValue v)
{
    if (event == nullptr)
        return;
    switch (event->mEventType) {
    case kAudioUnitEvent_PropertyChange:
        if (event->mArgument.mProperty.mPropertyID == kQuorvelProperty_FilePath) {
            readFilePathAndReload();
            readLoopBounds();
        } else if (event->mArgument.mProperty.mPropertyID == kQuorvelProperty_LoopBounds) {
            readLoopBounds();
        }
        break;
    case kAudioUnitEvent_ParameterValueChange: {
        const AudioUnitParameterID id = event->mArgument.mParameter.mParameterID;
        if (VLKnob* knob = knobFor(id)) {
            // A knob moving in the user's hand follows the hand: the echo of one of
            // its own earlier steps, arriving late, would pull it back. The echo of
            // its last step arrives after the release.
            if (!knob->isMovingByHand())
                knob->setKnobValue(v);
            break;
        }
        switch (id) {
        case kParam_ReverseFile:
            reverseButton->setButtonValue(static_cast<SInt32>(v));
            if (hasAudioData) {
                waveDisplay->setPlotDirection(std::floor(v) != 0.0f);
                // The instrument switches direction when its loop bounds are set:
                // send the same bounds back.
                UInt32 bounds[2];
                UInt32 size = sizeof bounds;
                if (AudioUnitGetProperty(mAU, kQuorvelProperty_LoopBounds, kAudioUnitScope_Global, 0, bounds,
                                         &size) == noErr) {
                    loopIndexes = {bounds[0], bounds[1]};
                    AudioUnitSetProperty(mAU, kQuorvelProperty_LoopBounds, kAudioUnitScope_Global, 0, bounds,
                                         sizeof bounds);
                }
            }
            break;
        case kParam_GrainQuantize:
            quantizeButton->setButtonValue(static_cast<SInt32>(v));
            quantizeVal = v;
            break;
        case kParam_GranularMode:
            granularMode->setButtonValue(static_cast<SInt32>(v));
            granularModeVal = v;
            break;
        case kParam_GrainReverse:
            reverseGrainButton->setButtonValue(static_cast<SInt32>(v));
            reverseGrainVal = v;
            break;
        default:   // Loop (12) is not followed; nothing above 20 exists
            break;
        }
        break;
    }
    default:   // gestures
        break;
    }
}

void Quorvel_UIView::priv_synchronizeUIWithParameterValues()
{
    auto read = [this](AudioUnitParameterID id) {
        AudioUnitParameterValue v = 0.0f;
        if (AudioUnitGetParameter(mAU, id, kAudioUnitScope_Global, 0, &v) != noErr)
            ui::AssertionHandler::currentHandler().handleFailureInMethod(
                "priv_synchronizeUIWithParameterValues", this, "Quorvel_UIView", __LINE__,
                "[Quorvel_UIView priv_synchronizeUIWithParameterValues] (x.1)");
        return v;
    };
    for (AudioUnitParameterID id : kSynchronisedKnobOrder)
        knobFor(id)->setKnobValue(read(id));
    granularModeVal = read(kParam_GranularMode);
    granularMode->setButtonValue(static_cast<SInt32>(granularModeVal));
    quantizeVal = read(kParam_GrainQuantize);
    quantizeButton->setButtonValue(static_cast<SInt32>(quantizeVal));
    reverseButton->setButtonValue(static_cast<SInt32>(read(kParam_ReverseFile)));
    loopButton->setButtonValue(static_cast<SInt32>(read(kParam_Loop)));
    reverseGrainVal = read(kParam_GrainReverse);
    reverseGrainButton->setButtonValue(static_cast<SInt32>(reverseGrainVal));

    readFilePathAndReload();
    if (hasAudioData) {
        AudioUnitParameterValue reverse = 0.0f;
        if (AudioUnitGetParameter(mAU, kParam_ReverseFile, kAudioUnitScope_Global, 0, &reverse) == noErr &&
            reverse == 1.0f)
            waveDisplay->setPlotDirection(true);
        readLoopBounds();
    }
}

void Quorvel_UIView::readFilePathAndReload()
{
    UInt32 length = 0;
    UInt32 size = sizeof length;
    if (AudioUnitGetProperty(mAU, kQuorvelProperty_FilePathLength, kAudioUnitScope_Global, 0, &length, &size) !=
            noErr ||
        length == 0)
        return;
    std::string bytes(length, '\0');
    size = length;
    if (AudioUnitGetProperty(mAU, kQuorvelProperty_FilePath, kAudioUnitScope_Global, 0, bytes.data(), &size) !=
        noErr)
        return;
    // The path's UTF-8 bytes, up to the length or the first zero byte, as the
    // instrument keeps them: non-ASCII paths reload too.
    bytes.resize(std::min<std::size_t>(size, length));
    const std::string path = bytes.substr(0, bytes.find('\0'));
    if (isTakePath(path)) {
        showTakeFromInstrument(path);
        return;
    }
    showPathAsToolTip(path);
    // A sample a restored state names but that did not load: the instrument plays
    // nothing, so a waveform would mislead even if the file is back meanwhile.
    UInt32 missing = 0;
    size = sizeof missing;
    if (AudioUnitGetProperty(mAU, kQuorvelProperty_SampleMissing, kAudioUnitScope_Global, 0, &missing, &size) ==
            noErr &&
        missing != 0) {
        VLDisplay->setStringValue(sampleMissingText(path));
        return;
    }
    loadAudioFileFromPathLocal(path);
}

void Quorvel_UIView::showPathAsToolTip(const std::string& path)
{
    waveDisplay->setAudioPathForTooltip(path);
    // The loop view lies over all but the waveform's bottom three points, so it names
    // the file too; otherwise the waveform's tool tip could hardly ever be seen.
    loopView->setToolTip(path);
}

void Quorvel_UIView::readLoopBounds()
{
    UInt32 bounds[2];
    UInt32 size = sizeof bounds;
    if (AudioUnitGetProperty(mAU, kQuorvelProperty_LoopBounds, kAudioUnitScope_Global, 0, bounds, &size) != noErr)
        return;
    loopIndexes = {bounds[0], bounds[1]};
    loopView->setLoopIndexLow(loopIndexes[0]);
    loopView->setLoopIndexHigh(loopIndexes[1]);
    loopView->setNeedsDisplay(true);
}

// ---- Grains ------------------------------------------------------------------------

void Quorvel_UIView::priv_updateGrainDisplay()
{
    // Only while the editor can be seen: a closed or hidden editor asks for nothing,
    // so the instrument stops gathering grains.
    ui::Window* shown = window();
    if (mAU == nullptr || shown == nullptr || !shown->isVisible())
        return;
    QuorvelGrainDisplay shot;
    UInt32 size = sizeof shot;
    const OSStatus status =
        AudioUnitGetProperty(mAU, kQuorvelProperty_GrainDisplay, kAudioUnitScope_Global, 0, &shot, &size);
    if (status == kAudioUnitErr_InvalidProperty) {
        grainTimer_.stop();  // an instrument without grains to show
        return;
    }
    if (status != noErr || size != sizeof shot || shot.sequence == shownGrainSequence_)
        return;
    shownGrainSequence_ = shot.sequence;
    waveDisplay->setGrainDisplay(shot);
}
