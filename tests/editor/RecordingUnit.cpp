/*
 * Records what an editor does to an audio unit and answers it from a script that a test can
 * change. The overrides consult the one object behind recordingScript() first and pass what they
 * don't handle to AUBase. Sets of the sample properties go into its log, and a stored path or pair
 * of loop bounds is what later reads return. The entry macro wraps the class for the component
 * system, and recordingUnitComponent() registers that entry on first use.
 */
#include "RecordingUnit.h"

#include "platform/au/AUPlugInDispatch.h"
#include "platform/cf/CFString.h"
#include "plugin/QuorvelParameters.h"
#include "plugin/QuorvelProperties.h"

#include <cstring>

namespace editortest {

// Built on the first call and kept until the process ends. Nothing here clears it, so the log, the
// path and the failure switches carry over to the next unit until a test resets them.
RecordingUnitScript& recordingScript()
{
    static RecordingUnitScript script;
    return script;
}

using namespace quorvel;

class RecordingUnit : public AUBase {
public:
    explicit RecordingUnit(AudioComponentInstance instance) : AUBase(instance, 0, 1)
    {
        // The elements come first because Globals() refers to one of them, and the parameter store
        // is sized before the loop fills it.
        CreateElements();
        Globals().UseIndexedParameters(UInt32(kParameters.size()));
        for (const auto& p : kParameters)
            Globals().SetParameter(p.id, p.constructionValue);
    }

    OSStatus GetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                          AudioUnitParameterValue& value) override
    {
        // Looked up by id alone on each read, so a test can make a parameter fail or recover while
        // the unit is open, whatever the scope.
        if (recordingScript().failingReads.count(id) != 0)
            return kAudioUnitErr_InvalidParameter;
        return AUBase::GetParameter(id, scope, element, value);
    }

    OSStatus GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, UInt32& size,
                             bool& writable) override
    {
        if (scope == kAudioUnitScope_Global) {
            writable = true;
            switch (id) {
            // Two UInt32 values of 4 bytes, the same 8 bytes that GetProperty and SetProperty
            // copy.
            case kQuorvelProperty_LoopBounds: size = 8; return noErr;
            case kQuorvelProperty_FilePathLength: size = 4; return noErr;
            // Counts bytes without a terminator: "/x.wav" reports 6. GetProperty writes exactly
            // that many, so the caller needs the size first and must end the string itself.
            case kQuorvelProperty_FilePath: size = UInt32(recordingScript().storedPath.size()); return noErr;
            case kAudioUnitProperty_SampleRate:
                if (recordingScript().failSampleRate)
                    return kAudioUnitErr_InvalidProperty;
                break;
            default: break;
            }
        }
        return AUBase::GetPropertyInfo(id, scope, element, size, writable);
    }

    OSStatus GetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, void* data) override
    {
        RecordingUnitScript& s = recordingScript();
        if (scope == kAudioUnitScope_Global) {
            switch (id) {
            case kQuorvelProperty_LoopBounds: std::memcpy(data, s.loopBounds, 8); return noErr;
            case kQuorvelProperty_FilePathLength: {
                const UInt32 n = UInt32(s.storedPath.size());
                std::memcpy(data, &n, 4);
                return noErr;
            }
            case kQuorvelProperty_FilePath: std::memcpy(data, s.storedPath.data(), s.storedPath.size()); return noErr;
            case kAudioUnitProperty_SampleRate:
                // Tested here as well as in GetPropertyInfo, so the request fails whether or not
                // the caller asks for the size first.
                if (s.failSampleRate)
                    return kAudioUnitErr_InvalidProperty;
                break;
            default: break;
            }
        }
        return AUBase::GetProperty(id, scope, element, data);
    }

    OSStatus SetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, const void* data,
                         UInt32 size) override
    {
        RecordingUnitScript& s = recordingScript();
        if (scope != kAudioUnitScope_Global)
            return AUBase::SetProperty(id, scope, element, data, size);
        switch (id) {
        case kQuorvelProperty_AudioData:
            // Only the size is kept; the audio bytes are not read.
            s.propertySets.push_back("audio data " + std::to_string(size));
            break;
        case kQuorvelProperty_FilePath:
            // The data pointer is the CFStringRef itself, not the address of one, although
            // GetProperty hands the path back as plain bytes. Storing before PropertyChanged lets
            // a listener that reads the path back find the new one.
            s.storedPath = toStdString(static_cast<CFStringRef>(data));
            s.propertySets.push_back("file path " + s.storedPath + " " + std::to_string(size));
            // Announced, as the instrument announces its path once initialised.
            PropertyChanged(id, scope, element);
            break;
        case kQuorvelProperty_FilePathLength:
            // Logged only. The length that GetProperty reports comes from storedPath, so setting
            // it here changes nothing.
            s.propertySets.push_back("file path length " + std::to_string(*static_cast<const UInt32*>(data)));
            break;
        case kQuorvelProperty_LoopBounds:
            std::memcpy(s.loopBounds, data, 8);
            s.propertySets.push_back("loop bounds " + std::to_string(s.loopBounds[0]) + " " +
                                     std::to_string(s.loopBounds[1]));
            PropertyChanged(id, scope, element);
            break;
        default:
            return AUBase::SetProperty(id, scope, element, data, size);
        }
        return kAudioUnitErr_InvalidProperty;
    }
};

} // namespace editortest

QUORVEL_AU_ENTRY(editortest::RecordingUnit, QuorvelRecordingEntry)

namespace editortest {

AudioComponent recordingUnitComponent()
{
    // The static initialiser registers the unit once per process; later calls return the same
    // component.
    static const AudioComponent component = [] {
        const AudioComponentDescription d{kQuorvelType, fourCharCode("qgrr"), kQuorvelManufacturer, 0, 0};
        return AudioComponentRegisterEntry(&d, CFSTR("Quorvel: recording stand-in"), kQuorvelVersion,
                                           QuorvelRecordingEntry);
    }();
    return component;
}

} // namespace editortest
