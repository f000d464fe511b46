// A sample that no file holds: a take of the audio inputs, known as capture:<date and
// time> until it is saved. The editor cannot decode it again, so it reads the samples
// back from the instrument for its waveform, and says in the read-out that the take
// is unsaved.

#include "editor/LoopView.h"
#include "editor/Quorvel_UIView.h"
#include "editor/WaveView.h"
#include "platform/au/AudioComponent.h"
#include "plugin/QuorvelProperties.h"

#include <memory>

using namespace quorvel;

bool Quorvel_UIView::isTakePath(const std::string& path) { return path.rfind("capture:", 0) == 0; }

bool Quorvel_UIView::showTakeFromInstrument(const std::string& path)
{
    hasAudioData = false;
    showPathAsToolTip(path);
    const std::string readout = path + " (unsaved take)";
    UInt32 size = 0;
    Boolean writable = false;
    // A host that carries only messages (the LV2 UI) cannot hand the samples over: the
    // read-out still names the take.
    if (AudioUnitGetPropertyInfo(mAU, kQuorvelProperty_AudioData, kAudioUnitScope_Global, 0, &size, &writable) !=
            noErr ||
        size < 2 * sizeof(float)) {
        VLDisplay->setStringValue(readout);
        return false;
    }
    SampleBuffer buffer;
    buffer.interleavedLength = size / UInt32(sizeof(float)) / 2 * 2;
    buffer.capacity = buffer.interleavedLength;
    buffer.data = std::make_unique<float[]>(buffer.capacity);
    UInt32 got = buffer.interleavedLength * UInt32(sizeof(float));
    if (AudioUnitGetProperty(mAU, kQuorvelProperty_AudioData, kAudioUnitScope_Global, 0, buffer.data.get(), &got) !=
            noErr ||
        got != buffer.interleavedLength * sizeof(float)) {
        VLDisplay->setStringValue(readout);
        return false;
    }
    audioData = std::move(buffer);
    loopView->setCanSelectArea(true);
    waveDisplay->getDataForDrawing(audioData.data.get(), audioData.interleavedLength);
    loopView->setInterLEavedAudioLength(audioData.interleavedLength);
    VLDisplay->setStringValue(readout);
    hasAudioData = true;
    return true;
}
