// Sound files into the editor: the Load button's open panel, drops on the face, the
// decode, and the hand-over of samples, path and loop region to the instrument.

#include "editor/LoopView.h"
#include "editor/Quorvel_UIView.h"
#include "editor/WaveView.h"
#include "platform/au/AudioComponent.h"
#include "platform/ui/OpenPanel.h"
#include "platform/ui/SystemLog.h"
#include "plugin/QuorvelProperties.h"

using namespace quorvel;
namespace ui = quorvel::ui;

void Quorvel_UIView::loadAudio(ui::View&)
{
    std::unique_ptr<ui::OpenPanel> panel = ui::OpenPanel::openPanel();
    panel->setAllowsMultipleSelection(false);
    if (panel->runModal() != ui::kModalResponseOK || panel->paths().empty())
        return;
    fileHandOver(panel->paths().front());
}

unsigned Quorvel_UIView::draggingEntered(const ui::DraggingInfo&) { return ui::kDragOperationCopy; }
unsigned Quorvel_UIView::draggingUpdated(const ui::DraggingInfo&) { return ui::kDragOperationCopy; }

bool Quorvel_UIView::performDragOperation(const ui::DraggingInfo& info)
{
    if (info.filenames().size() != 1)
        return false;
    ui::systemLog("Drag Action Returned :" + info.filenames().front() + ".\n");
    fileHandOver(info.filenames().front());
    // Not "performed", also after a load: the dragged icon slides back.
    return false;
}

bool Quorvel_UIView::loadAudioFileFromPath(const std::string& path) { return decode(path, DecodeKind::full); }

bool Quorvel_UIView::loadAudioFileFromPathLocal(const std::string& path)
{
    return decode(path, DecodeKind::displayOnly);
}

bool Quorvel_UIView::decode(const std::string& path, DecodeKind kind)
{
    hasAudioData = false;
    VLDisplay->setStringValue("");
    showPathAsToolTip(path);

    DecodeOutcome outcome = decodeSampleFile(path, kind, [this] { return queryInstrumentSampleRate(); });
    if (outcome.sampleRate > 0.0)
        globalSampleRate = outcome.sampleRate;
    if (!outcome.completed) {
        // The previous samples, both views and the instrument keep what they had.
        VLDisplay->setStringValue(outcome.readout);
        return false;
    }
    // The waveform view's reference is renewed before anything can draw.
    audioData = std::move(outcome.buffer);
    loopView->setCanSelectArea(true);
    waveDisplay->getDataForDrawing(audioData.data.get(), audioData.interleavedLength);
    loopView->setInterLEavedAudioLength(audioData.interleavedLength);
    if (kind == DecodeKind::full)
        AudioUnitSetProperty(mAU, kQuorvelProperty_AudioData, kAudioUnitScope_Global, 0, audioData.data.get(),
                             audioData.interleavedLength * UInt32(sizeof(float)));
    VLDisplay->setStringValue(outcome.readout);
    hasAudioData = true;
    return true;
}

void Quorvel_UIView::fileHandOver(const std::string& path)
{
    // A file that did not decode sends nothing: the instrument keeps the path that
    // matches the sound it plays.
    if (!loadAudioFileFromPath(path))
        return;
    CFStringRef pathString = createCFString(path);
    if (pathString != nullptr) {
        // The data is the string object itself; the instrument copies it.
        AudioUnitSetProperty(mAU, kQuorvelProperty_FilePath, kAudioUnitScope_Global, 0, pathString,
                             sizeof(CFStringRef));
        CFRelease(pathString);
    }
    // The length the instrument reports back: UTF-8 bytes.
    const UInt32 length = UInt32(path.size());
    AudioUnitSetProperty(mAU, kQuorvelProperty_FilePathLength, kAudioUnitScope_Global, 0, &length, sizeof length);
    const UInt32 bounds[2] = {loopView->getInitialLowIndex(), loopView->getInitialHighIndex()};
    AudioUnitSetProperty(mAU, kQuorvelProperty_LoopBounds, kAudioUnitScope_Global, 0, bounds, sizeof bounds);
    loopView->resetLoopBounds();
}
