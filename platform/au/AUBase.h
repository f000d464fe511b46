#pragma once

// The base of every audio unit: its scopes and elements, parameter storage, property
// dispatch with change notices, initialisation state, rendering, and the class-info
// state dictionary. A unit derives from it and overrides the virtual steps; the
// dispatch (AUPlugInDispatch.h) calls the Dispatch* and Do* functions.
//
// Scopes: global (one element, with the unit's parameters), input and output (each
// element an AUIOElement with a stream format), group and part. Elements are made by
// CreateElements, which the dispatch runs right after construction (PostConstructor);
// a constructor that wants to set parameters calls CreateElements itself first.
//
// Standard properties served here: class info, sample rate, stream format, maximum
// frames per slice, parameter list and info, element count, element name, latency and
// tail time (0 unless overridden), render quality, CPU load, present preset, offline
// render (a UInt32, 0 at first; a host sets it non-zero while it renders faster than
// real time, as an export does, and 0 again when it plays live). A set that
// succeeds is announced to the property listeners through PropertyChanged; a failed
// set is not.

#include "platform/au/AUIOElement.h"
#include "platform/au/AUScope.h"
#include "platform/au/AudioUnitTypes.h"
#include "platform/cf/CFDictionary.h"
#include "platform/cf/PropertyList.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace quorvel {

class AUBase {
public:
    static constexpr UInt32 kDefaultMaxFramesPerSlice = 4096;
    static constexpr Float64 kDefaultSampleRate = 44100.0;
    static constexpr UInt32 kDefaultChannels = 2;

    AUBase(AudioComponentInstance instance, UInt32 numInputs, UInt32 numOutputs, UInt32 numGroups = 0,
           UInt32 numParts = 0);
    virtual ~AUBase();
    AUBase(const AUBase&) = delete;
    AUBase& operator=(const AUBase&) = delete;

    // ---- Framework steps, called by the dispatch ----------------------------------

    // Runs once right after construction: creates the elements. // OFF
    virtual void PostConstructor();
    // Runs once right before destruction: uninitialises. // OFF
    virtual void PreDestructor();
    // Makes the elements of every scope through CreateElement; idempotent. // OFF
    void CreateElements();

    // Initialising, uninitialising and resetting are fenced against renders: the
    // step waits for a render in progress and renders arriving meanwhile answer
    // kAudioUnitErr_Uninitialized with silence; the steps themselves are serialised.
    //
    // Initialises when not yet initialised (Initialize runs once per change to the
    // initialised state). // CT
    OSStatus DoInitialize();
    // Uninitialises when initialised. // CT
    void DoCleanup();
    // Validates the request. An initialised unit is reset by the render thread at the
    // start of its next slice; an uninitialised one at once. // CT
    OSStatus DoReset(AudioUnitScope scope, AudioUnitElement element);
    // Validates the host's buffers and calls RenderBus. Uninitialised: writes silence
    // into the host's buffers and answers kAudioUnitErr_Uninitialized. // RT
    OSStatus DoRender(AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp* timeStamp, UInt32 bus,
                      UInt32 frames, AudioBufferList* ioData);

    // Either out pointer may be null. // CT
    OSStatus DispatchGetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                     UInt32* outDataSize, bool* outWritable);
    // Writes what fits into *ioDataSize bytes and reports the size written. A property
    // that hands over object references (class info, element name, preset, view
    // record, callback info) answers kAudio_ParamError for a buffer too small to hold
    // it whole, so that no reference is split or leaked. // CT
    OSStatus DispatchGetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                 void* outData, UInt32* ioDataSize);
    // Sets, then announces the change when the set succeeded. // CT
    OSStatus DispatchSetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                 const void* inData, UInt32 inDataSize);

    // ---- Steps a unit overrides ------------------------------------------------------

    // The unit's version: major in the upper 16 bits, minor and revision below. // CT
    virtual UInt32 Version();
    // Called on the change to initialised; the output elements' own buffers are
    // already allocated for the maximum frames per slice. // CT
    virtual OSStatus Initialize();
    // Called on the change to uninitialised. // CT
    virtual void Cleanup();
    // Clears render state (the base has none). Runs on the render thread at the start
    // of a slice while the unit is initialised, else on the control thread. // RT OFF
    virtual OSStatus Reset(AudioUnitScope scope, AudioUnitElement element);
    // Told on the control thread when a reset has been requested of an initialised
    // unit, before the render thread performs it. // CT
    virtual void ResetRequested(AudioUnitScope scope, AudioUnitElement element);

    // Size and writability of a property. Answer kAudioUnitErr_InvalidProperty for
    // an unknown identifier; the base serves the standard properties. // CT
    virtual OSStatus GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                     UInt32& outDataSize, bool& outWritable);
    // Writes the whole property into outData, which holds the size GetPropertyInfo
    // reported. // CT
    virtual OSStatus GetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                 void* outData);
    // Takes a new value; inData is not null. // CT
    virtual OSStatus SetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                 const void* inData, UInt32 inDataSize);
    // A set without data asks the unit to drop the property's value; the base has
    // nothing to drop and answers kAudio_ParamError. // CT
    virtual OSStatus RemovePropertyValue(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element);
    virtual OSStatus AddPropertyListener(AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc,
                                         void* userData);  // CT
    // Removes every registration of the proc for the identifier (with matching user
    // data when matchUserData). // CT
    virtual OSStatus RemovePropertyListener(AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc,
                                            void* userData, bool matchUserData);
    // Calls every listener of the identifier, in the order they were added, on the
    // calling thread, before returning. A listener removed during the round is not
    // called after its removal. // CT
    virtual void PropertyChanged(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element);

    // Renders all outputs for one time stamp into the output elements' buffer lists
    // (the base writes silence). // RT
    virtual OSStatus Render(AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& timeStamp,
                            UInt32 frames);
    // Renders one bus: the base calls Render for bus 0 and answers noErr for the
    // others, whose buffers Render has already filled for the same time stamp. // RT
    virtual OSStatus RenderBus(AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& timeStamp,
                               UInt32 bus, UInt32 frames);

    // Describes a parameter; the base answers kAudioUnitErr_InvalidParameter. // CT
    virtual OSStatus GetParameterInfo(AudioUnitScope scope, AudioUnitParameterID id, AudioUnitParameterInfo& outInfo);
    // The identifiers of element 0 of a scope. With outList null only the count is
    // set; otherwise outList holds room for the count. // CT
    virtual OSStatus GetParameterList(AudioUnitScope scope, AudioUnitParameterID* outList, UInt32& outCount);
    // CT RT
    virtual OSStatus GetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                                  AudioUnitParameterValue& outValue);
    // Stores the value as LimitParameterValue leaves it; a value it refuses answers
    // kAudioUnitErr_InvalidParameterValue and changes nothing. // CT RT
    virtual OSStatus SetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                                  AudioUnitParameterValue value, UInt32 bufferOffset);
    // Brings a value a host or a saved state sends into what the unit stores: false
    // refuses it. The base takes every value as it is; a unit limits its own
    // parameters to their ranges. Must not allocate or lock. // CT RT
    virtual bool LimitParameterValue(AudioUnitScope scope, AudioUnitParameterID id, AudioUnitParameterValue& value);

    // Builds the class-info dictionary into *outData (caller releases): "version" 0,
    // "type", "subtype", "manufacturer", "data", "name", and "render-quality",
    // "cpu-load", "element-name" where they apply. // CT
    virtual OSStatus SaveState(CFPropertyListRef* outData);
    // Applies a class-info dictionary: checks version and component codes, then sets
    // the saved parameters that exist, the preset name and element names. A malformed
    // dictionary answers kAudioUnitErr_InvalidPropertyValue and changes nothing. // CT
    virtual OSStatus RestoreState(CFPropertyListRef inData);

    // Makes one element: input and output get AUIOElement, the other scopes
    // AUElement. // OFF
    virtual std::unique_ptr<AUElement> CreateElement(AudioUnitScope scope, AudioUnitElement element);
    // Whether a stream format may be set on an element (the base: IsSupportedFormat). // CT
    virtual bool ValidFormat(AudioUnitScope scope, AudioUnitElement element, const AudioStreamBasicDescription& format);
    // Takes a new stream format on an element. // CT
    virtual OSStatus ChangeStreamFormat(AudioUnitScope scope, AudioUnitElement element,
                                        const AudioStreamBasicDescription& previous,
                                        const AudioStreamBasicDescription& format);
    virtual Float64 GetLatency();   // CT: seconds
    virtual Float64 GetTailTime();  // CT: seconds

    // ---- Music-device requests (the base serves none) ---------------------------------

    // Splits a MIDI message and calls HandleMidiEvent with the status nibble, the
    // channel and both data bytes masked to 7 bits. // RT
    virtual OSStatus MIDIEvent(UInt32 status, UInt32 data1, UInt32 data2, UInt32 offsetSampleFrame);
    // RT: the base answers kAudio_UnimplementedError
    virtual OSStatus HandleMidiEvent(UInt8 status, UInt8 channel, UInt8 data1, UInt8 data2, UInt32 offsetSampleFrame);
    virtual OSStatus SysEx(const UInt8* data, UInt32 length);  // RT: unimplemented in the base
    virtual OSStatus StartNote(MusicDeviceInstrumentID instrument, MusicDeviceGroupID group, NoteInstanceID* outNoteID,
                               UInt32 offsetSampleFrame, const MusicDeviceNoteParams& params);  // RT: unimplemented
    virtual OSStatus StopNote(MusicDeviceGroupID group, NoteInstanceID note, UInt32 offsetSampleFrame);  // RT: unimplemented

    // ---- Access ---------------------------------------------------------------------

    AudioComponentInstance GetComponentInstance() const { return instance_; }  // CT RT
    // The description the instance was opened with (zeros without an instance). // CT RT
    const AudioComponentDescription& GetComponentDescription() const { return description_; }
    bool IsInitialized() const { return initialized_.load(std::memory_order_acquire); }  // CT RT
    // True on the thread that is inside this unit's render right now. // CT RT
    bool InsideRenderOnThisThread() const;
    // True on the thread that rendered last, inside a render or between two. // CT RT
    bool IsRenderThread() const { return renderThread_.load(std::memory_order_relaxed) == std::this_thread::get_id(); }
    // Runs `work` as a render would, fenced against the lifecycle steps, between two
    // slices on the render thread; false (and nothing run) when the unit cannot
    // render now. // RT
    template <class Work>
    bool RunBetweenSlices(Work&& work)
    {
        rendersInFlight_.fetch_add(1, std::memory_order_seq_cst);
        const bool open = renderGate_.load(std::memory_order_seq_cst);
        if (open)
            work();
        rendersInFlight_.fetch_sub(1, std::memory_order_seq_cst);
        return open;
    }

    // Throws AUError(kAudioUnitErr_InvalidScope) for an unknown scope. // CT RT
    AUScope& GetScope(AudioUnitScope scope);
    // Null for an unknown scope or element. // CT RT
    AUElement* GetElement(AudioUnitScope scope, AudioUnitElement element);
    AUElement& Globals() { return *globalScope_.GetElement(0); }  // CT RT (after CreateElements)
    AUScope& Inputs() { return inputScope_; }                      // CT RT
    AUScope& Outputs() { return outputScope_; }                    // CT RT
    AUScope& Groups() { return groupScope_; }                      // CT RT
    AUScope& Parts() { return partScope_; }                        // CT RT
    AUIOElement* GetInput(UInt32 bus);                             // CT RT: null outside
    AUIOElement* GetOutput(UInt32 bus);                            // CT RT: null outside
    // Throws AUError for an unknown scope or element, kAudioUnitErr_InvalidScope for
    // a scope without stream formats. // CT RT
    const AudioStreamBasicDescription& GetStreamFormat(AudioUnitScope scope, AudioUnitElement element);

    UInt32 GetMaxFramesPerSlice() const { return maxFramesPerSlice_; }  // CT RT
    // Whether the host renders offline now (kAudioUnitProperty_OfflineRender). // CT RT
    bool IsOfflineRender() const { return offlineRender_.load(std::memory_order_acquire); }
    UInt32 GetRenderQuality() const { return renderQuality_; }          // CT
    CFStringRef GetPresetName() const { return presetName_; }            // CT: lent

    // Fills the two name fields of a parameter description from a string: the C name
    // (UTF-8, cut to fit the field) and cfNameString, flagged to be released by the
    // caller when release is true (the unit then gives away one reference). // CT
    static void FillInParameterName(AudioUnitParameterInfo& info, CFStringRef name, bool release);

private:
    struct Listener {
        AudioUnitPropertyID id;
        AudioUnitPropertyListenerProc proc;
        void* userData;
        std::atomic<bool> removed{false};
    };

    OSStatus getStandardPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                     UInt32& outDataSize, bool& outWritable);
    OSStatus getStandardProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                 void* outData);
    OSStatus setStandardProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                 const void* inData, UInt32 inDataSize);
    OSStatus checkElement(AudioUnitScope scope, AudioUnitElement element);
    void closeRenderGate();
    void openRenderGate();
    void performRequestedReset();
    AUScope* findScope(AudioUnitScope scope);
    Float64 unitSampleRate();
    static bool handsOverReferences(AudioUnitPropertyID id);

    AudioComponentInstance instance_;
    AudioComponentDescription description_{};
    UInt32 initialInputs_, initialOutputs_, initialGroups_, initialParts_;
    bool elementsCreated_ = false;
    std::atomic<bool> initialized_{false};
    std::mutex lifecycleMutex_;              // control threads: one lifecycle step at a time
    std::atomic<bool> renderGate_{false};    // renders may run
    std::atomic<int> rendersInFlight_{0};
    std::atomic<std::thread::id> renderThread_{};
    std::atomic<bool> resetRequested_{false};
    std::atomic<std::uint64_t> resetTarget_{0};   // scope << 32 | element

    AUScope globalScope_;
    AUScope inputScope_;
    AUScope outputScope_;
    AUScope groupScope_;
    AUScope partScope_;

    UInt32 maxFramesPerSlice_ = kDefaultMaxFramesPerSlice;
    UInt32 renderQuality_ = kRenderQuality_Max;
    std::atomic<bool> offlineRender_{false};
    Float32 cpuLoad_ = 0.0f;
    SInt32 presetNumber_ = -1;
    CFStringRef presetName_ = nullptr;

    std::mutex listenerMutex_;
    std::vector<std::shared_ptr<Listener>> listeners_;
};

}
