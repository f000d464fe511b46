// Property requests of the instrument: the sample properties, the editor's location and
// the MIDI output callback.

#include "plugin/Quorvel.h"

#include "plugin/QuorvelParameters.h"
#include "platform/cf/CFArray.h"
#include "platform/cf/CFBundle.h"

#include <cstdio>
#include <cstring>

namespace quorvel {

namespace {

// The diagnostic lines are read by people watching a host's output, so they go out
// as soon as they are written.
void diagnostic(const char* line)
{
    // fputs adds no newline of its own, so each string passed in ends with one. The flush matters
    // when stdout is a pipe or a file, where the C library would otherwise hold short lines back.
    std::fputs(line, stdout);
    std::fflush(stdout);
}

}

// Tells the caller how large a buffer each property needs. GetProperty is given no size and copies
// without checking one, so every size here must match what its case there writes: change a payload
// in one and the other must follow. Other scopes and unlisted identifiers go to the base class.
OSStatus Quorvel::GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                  UInt32& outDataSize, bool& outWritable)
{
    if (scope == kAudioUnitScope_Global) {
        switch (id) {
        case kAudioUnitProperty_CocoaUI:
            outDataSize = sizeof(AudioUnitCocoaViewInfo);
            outWritable = false;
            return noErr;
        case kAudioUnitProperty_MIDIOutputCallbackInfo:
            outDataSize = sizeof(CFArrayRef);
            outWritable = false;
            return noErr;
        case kAudioUnitProperty_MIDIOutputCallback:
            outDataSize = sizeof(AUMIDIOutputCallbackStruct);
            outWritable = true;
            return noErr;
        case kQuorvelProperty_FilePath:
            outDataSize = kMaxFilePathBytes;
            outWritable = false;
            return noErr;
        case kQuorvelProperty_LoopBounds:
            outDataSize = 2 * sizeof(UInt32);
            outWritable = true;
            return noErr;
        case kQuorvelProperty_FilePathLength:
        case kQuorvelProperty_SampleMissing:
            outDataSize = sizeof(UInt32);
            outWritable = false;
            return noErr;
        case kQuorvelProperty_EnvelopeBuilds:
        case kQuorvelProperty_WorkerActivity:
            outDataSize = 2 * sizeof(UInt64);
            outWritable = false;
            return noErr;
        case kQuorvelProperty_GrainDisplay:
            outDataSize = sizeof(QuorvelGrainDisplay);
            outWritable = false;
            return noErr;
        case kQuorvelProperty_MpeMode:
        case kQuorvelProperty_MpeSlideParameter:
        case kQuorvelProperty_RenderWorkers:
        case kQuorvelProperty_WaitForWorkers:
            outDataSize = sizeof(UInt32);
            outWritable = true;
            return noErr;
        case kQuorvelProperty_AudioData:
            // Read back by an editor that shows a sample no file holds (a take of
            // the audio inputs); nothing to read before the first audio data.
            if (!store_.hasAudioData())
                break;
            // Two channels of four bytes per frame, so 48000 frames need 384000 bytes. GetProperty
            // writes the same number of frames through its interleaving loop.
            outDataSize = store_.frameCount() * 2 * UInt32(sizeof(float));
            outWritable = true;
            return noErr;
        default:
            break;
        }
    }
    return AUMonotimbralInstrumentBase::GetPropertyInfo(id, scope, element, outDataSize, outWritable);
}

// Fills a buffer that the caller has sized from GetPropertyInfo. Values are built in locals and
// copied with memcpy, so outData needs no particular alignment. A case that breaks instead of
// returning leaves the answer to the base class.
OSStatus Quorvel::GetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, void* outData)
{
    if (scope == kAudioUnitScope_Global) {
        switch (id) {
        case kAudioUnitProperty_CocoaUI:
            return getCocoaUI(outData);
        case kAudioUnitProperty_MIDIOutputCallbackInfo: {
            const void* names[] = {CFSTR("MIDI Callback")};
            // The array retains the name through its callbacks, and the reference goes out without
            // a release here: under the Core Foundation create rule the caller now owns it and
            // releases it.
            CFArrayRef array = CFArrayCreate(nullptr, names, 1, &kCFTypeArrayCallBacks);
            std::memcpy(outData, &array, sizeof array);
            return noErr;
        }
        // Only the path's own bytes are written, so a reader finds the end through
        // kQuorvelProperty_FilePathLength. For "/a.wav" that gives 6, and the bytes from offset 6
        // on stay as the caller had them.
        case kQuorvelProperty_FilePath:
            if (!IsInitialized())
                return kAudioUnitErr_Uninitialized;
            // The buffer holds kMaxFilePathBytes, and no longer path is ever taken.
            if ((store_.hasAudioData() || sampleMissing_) && !filePath_.empty())
                std::memcpy(outData, filePath_.data(), filePath_.size());
            return noErr;
        case kQuorvelProperty_FilePathLength: {
            const auto length = UInt32(filePath_.size());
            std::memcpy(outData, &length, sizeof length);
            return noErr;
        }
        case kQuorvelProperty_SampleMissing: {
            const UInt32 missing = sampleMissing_ ? 1 : 0;
            std::memcpy(outData, &missing, sizeof missing);
            return noErr;
        }
        case kQuorvelProperty_LoopBounds: {
            const SampleStore::LoopBounds bounds = store_.loopBounds();
            const UInt32 words[2] = {bounds.start, bounds.stop};
            std::memcpy(outData, words, sizeof words);
            return noErr;
        }
        case kQuorvelProperty_EnvelopeBuilds: {
            UInt64 builds[2] = {0, 0};
            {
                // The null test and both counter reads sit under one lock, and the copy to the
                // caller waits until it is released. Without an envelopes object the pair stays 0,
                // 0.
                std::lock_guard<std::mutex> lock(envelopesMutex_);
                if (envelopes_) {
                    builds[0] = envelopes_->controlBuilds();
                    builds[1] = envelopes_->renderBuilds();
                }
            }
            std::memcpy(outData, builds, sizeof builds);
            return noErr;
        }
        case kQuorvelProperty_WorkerActivity: {
            // Without a pool both words are 0, the same answer as a pool that has no threads and
            // has built nothing.
            const UInt64 activity[2] = {pool_ ? pool_->workerCount() : 0, pool_ ? pool_->jobsBuilt() : 0};
            std::memcpy(outData, activity, sizeof activity);
            return noErr;
        }
        case kQuorvelProperty_GrainDisplay: {
            // Read into a local first, so that a refused read leaves the caller's buffer
            // untouched.
            QuorvelGrainDisplay shot;
            if (!grainDisplay_.read(shot))
                return kAudioUnitErr_CannotDoInCurrentContext;
            std::memcpy(outData, &shot, sizeof shot);
            return noErr;
        }
        case kQuorvelProperty_MpeMode:
        case kQuorvelProperty_MpeSlideParameter:
            return getMpeProperty(id, outData);
        case kQuorvelProperty_RenderWorkers:
        case kQuorvelProperty_WaitForWorkers: {
            const UInt32 value = id == kQuorvelProperty_RenderWorkers ? renderWorkers_ : UInt32(waitForWorkers_);
            std::memcpy(outData, &value, sizeof value);
            return noErr;
        }
        case kQuorvelProperty_AudioData: {
            // The pointer is tested as well as the flag, because the loop below reads through it.
            // If either says there is nothing, the base class answers as for a property it is
            // asked about directly.
            const SampleStore::Channels* c = store_.channels();
            if (!store_.hasAudioData() || c == nullptr)
                break;
            // Interleaved as it was given, whichever way round the voices play it.
            auto* out = static_cast<float*>(outData);
            const std::uint32_t n = c->frameCount;
            for (std::uint32_t i = 0; i < n; ++i) {
                // Data held back to front is read from its end, which undoes the reversal. With n
                // = 4 and reversed set, i = 0, 1, 2, 3 reads frames 3, 2, 1, 0.
                const std::uint32_t at = c->reversed ? n - 1 - i : i;
                std::memcpy(out + 2 * std::size_t(i), &c->left[at], sizeof(float));
                std::memcpy(out + 2 * std::size_t(i) + 1, &c->right[at], sizeof(float));
            }
            return noErr;
        }
        default:
            break;
        }
    }
    return AUMonotimbralInstrumentBase::GetProperty(id, scope, element, outData);
}

OSStatus Quorvel::getCocoaUI(void* outData)
{
    // A bundle obtained by a "Get" call is borrowed, so it is not released here. The URL and the
    // class name below come from "Copy" and "Create" calls, and their references pass to the
    // caller inside the struct.
    CFBundleRef bundle = CFBundleGetBundleWithIdentifier(CFStringMakeConstantString(kQuorvelBundleIdentifier));
    if (bundle == nullptr)
        return kAudioUnitErr_FileNotFound;
    AudioUnitCocoaViewInfo info{};
    // Null when the editor bundle is not installed; the answer is a success all the same.
    info.mCocoaAUViewBundleLocation =
        CFBundleCopyResourceURL(bundle, CFStringMakeConstantString(kQuorvelViewFactory), CFSTR("bundle"), nullptr);
    info.mCocoaAUViewClass[0] = CFStringCreateWithCString(nullptr, kQuorvelViewFactory, kCFStringEncodingUTF8);
    std::memcpy(outData, &info, sizeof info);
    return noErr;
}

// Each case checks its payload and applies it, leaving any error in taken or returning it at once.
// A set that succeeds normally still runs on to the base class, whose answer the caller gets; the
// two worker properties return noErr themselves.
OSStatus Quorvel::SetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                              const void* inData, UInt32 inDataSize)
{
    if (scope == kAudioUnitScope_Global) {
        OSStatus taken = noErr;
        switch (id) {
        case kQuorvelProperty_AudioData:
            taken = takeAudioData(inData, inDataSize);
            break;
        case kQuorvelProperty_ReverseAudioData:
            // Only the size is passed on; the data pointer is never looked at, so it may be null.
            taken = takeReverseAudioData(inDataSize);
            break;
        case kQuorvelProperty_FilePath: {
            // The data pointer is the string reference itself.
            if (inData == nullptr || inDataSize != sizeof(CFStringRef) || CFGetTypeID(inData) != kCFTypeIDString)
                return kAudioUnitErr_InvalidPropertyValue;
            std::string path = toStdString(static_cast<CFStringRef>(inData));
            // No file's path holds a NUL byte: the system would open the part before it.
            if (path.size() > kMaxFilePathBytes || path.find('\0') != std::string::npos)
                return kAudioUnitErr_InvalidPropertyValue;
            filePath_ = std::move(path);
            // The new path replaces whatever a restored state was still looking for, so the old
            // file no longer counts as missing.
            sampleMissing_ = false;
            break;
        }
        case kQuorvelProperty_LoopBounds: {
            if (inData == nullptr || inDataSize != 2 * sizeof(UInt32)) {
                // takeLoopBounds prints this same line, so a malformed set leaves it in the output
                // just as a well-formed one does.
                diagnostic("SetProperty : Loop Bounds -- AudioData \n");
                return kAudioUnitErr_InvalidPropertyValue;
            }
            UInt32 words[2];
            std::memcpy(words, inData, sizeof words);
            taken = takeLoopBounds({words[0], words[1]});
            break;
        }
        case kQuorvelProperty_RenderWorkers:
        case kQuorvelProperty_WaitForWorkers: {
            if (inData == nullptr || inDataSize != sizeof(UInt32))
                return kAudioUnitErr_InvalidPropertyValue;
            UInt32 value;
            std::memcpy(&value, inData, sizeof value);
            // The worker count is passed on as given, while the wait flag is reduced to a bool: a
            // set of 5 means five workers for the first and simply "wait" for the second.
            if (id == kQuorvelProperty_RenderWorkers)
                setRenderWorkers(value);
            else
                setWaitForWorkers(value != 0);
            // Returning here bypasses the base class, which would otherwise turn a set that was
            // taken into "invalid property".
            return noErr;
        }
        case kAudioUnitProperty_MIDIOutputCallback:
            // A larger payload is accepted, unlike in the cases above: only the leading bytes that
            // make up the struct are copied.
            if (inData == nullptr || inDataSize < sizeof(AUMIDIOutputCallbackStruct))
                return kAudioUnitErr_InvalidPropertyValue;
            std::memcpy(&midiOutput_, inData, sizeof midiOutput_);
            break;
        case kQuorvelProperty_MpeMode:
        case kQuorvelProperty_MpeSlideParameter:
            taken = setMpeProperty(id, inData, inDataSize);
            break;
        default:
            break;
        }
        // An error has to leave here. Past this point the base class decides the answer, and a
        // malformed payload could no longer be told from one that was taken.
        if (taken != noErr)
            return taken;
    }
    // The framework does not know these identifiers and answers "invalid property", so
    // no automatic change notice follows a set that was taken.
    return AUMonotimbralInstrumentBase::SetProperty(id, scope, element, inData, inDataSize);
}

// Refuses to remove the properties that SetProperty handles, and changes nothing. The list matches
// the cases there, so a new settable property belongs in both. Get-only properties go to the base
// class.
OSStatus Quorvel::RemovePropertyValue(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element)
{
    if (scope == kAudioUnitScope_Global) {
        switch (id) {
        case kQuorvelProperty_AudioData:
        case kQuorvelProperty_ReverseAudioData:
        case kQuorvelProperty_FilePath:
        case kQuorvelProperty_LoopBounds:
        case kQuorvelProperty_RenderWorkers:
        case kQuorvelProperty_WaitForWorkers:
        case kAudioUnitProperty_MIDIOutputCallback:
        case kQuorvelProperty_MpeMode:
        case kQuorvelProperty_MpeSlideParameter:
            return kAudioUnitErr_InvalidPropertyValue;
        default:
            break;
        }
    }
    return AUMonotimbralInstrumentBase::RemovePropertyValue(id, scope, element);
}

// Shared by SetProperty and RestoreState. It leaves filePath_ alone, so the previous path stays
// beside the new samples until the caller stores another; RestoreState does that right after this
// succeeds.
OSStatus Quorvel::takeAudioData(const void* data, UInt32 bytes)
{
    diagnostic("SetProperty : AudioData \n");
    if (!store_.setAudioData(data, bytes))
        return kAudioUnitErr_InvalidPropertyValue;
    // Cleared only once the store has accepted the data: after a refusal, a path still waiting for
    // its file keeps being reported and saved.
    sampleMissing_ = false;
    return noErr;
}

OSStatus Quorvel::takeReverseAudioData(UInt32 bytes)
{
    diagnostic("SetProperty : Reverse AudioData \n");
    // The store compares the byte count with the data it holds and refuses a mismatch, so a
    // reverse request meant for another sample has no effect.
    return store_.setReverseAudioData(bytes) ? noErr : kAudioUnitErr_InvalidPropertyValue;
}

// Bounds reaching past the end of the sample are cut at its end; bounds that leave
// nothing of it to play are refused, and the loop stays as it was: a render of an empty
// loop is silence nobody asked for. Listeners hear of the change before the new bounds
// are stored.
OSStatus Quorvel::takeLoopBounds(SampleStore::LoopBounds bounds)
{
    diagnostic("SetProperty : Loop Bounds -- AudioData \n");
    // With a sample of 1000 frames, {200, 5000} becomes {200, 1000}, while {1000, 2000} leaves
    // nothing and is refused. Fitting comes before the notice, so listeners hear nothing of a
    // refused set. RestoreState relies on the refusal to fall back to the whole sample.
    const std::optional<SampleStore::LoopBounds> playable = store_.fitToSample(bounds);
    if (!playable)
        return kAudioUnitErr_InvalidPropertyValue;
    PropertyChanged(kQuorvelProperty_LoopBounds, kAudioUnitScope_Global, 0);
    // The reverse switch is read at this moment and handed over with the bounds. During a restore
    // the base class has already applied the saved parameters, so this is the restored setting.
    store_.setLoopBounds(*playable, isOn(Globals().GetParameter(kParam_ReverseFile)));
    return noErr;
}

} // namespace quorvel
