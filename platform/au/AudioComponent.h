#pragma once

// The instance API: how a host finds components, opens instances and talks to them.
// Every call answers a published status code and never lets an exception through.
//
// Handles. A null handle answers kAudio_ParamError. Instance records are never freed,
// so a disposed handle stays safe to pass: it answers
// kAudioComponentErr_InstanceInvalidated. The control calls also check the handle
// against the set of live instances (under a mutex), so a pointer that was never an
// instance answers badComponentInstance. The render-thread calls (AudioUnitRender,
// AudioUnitGetParameter, AudioUnitSetParameter and the music-device calls) take no
// lock: they only accept handles this process was given by AudioComponentInstanceNew.
// Disposing waits until calls already inside the instance on other threads have
// returned, so a host may dispose while its render thread is still running; calls
// that arrive after the dispose answer kAudioComponentErr_InstanceInvalidated.
// Disposing an instance from inside one of its own calls answers
// kAudioUnitErr_CannotDoInCurrentContext.

#include "platform/au/AudioUnitTypes.h"

// C linkage: a plug-in bundle built on its own meets the host's library only through
// these names.
extern "C" {

// ---- Components ---------------------------------------------------------------

// The next component after inComponent (null: from the start) whose description
// matches: zero type, subtype or manufacturer match anything, and the flags must
// agree under the mask. Null when there is none or desc is null. The first call
// scans the registry's search path (see ComponentRegistry). // CT
AudioComponent AudioComponentFindNext(AudioComponent inComponent, const AudioComponentDescription* inDesc);
UInt32 AudioComponentCount(const AudioComponentDescription* inDesc);  // CT
OSStatus AudioComponentCopyName(AudioComponent inComponent, CFStringRef* outName);  // CT: caller releases
OSStatus AudioComponentGetDescription(AudioComponent inComponent, AudioComponentDescription* outDesc);  // CT RT
OSStatus AudioComponentGetVersion(AudioComponent inComponent, UInt32* outVersion);  // CT

// Registers a component served by a factory function of this process (tests, hosts
// with built-in units). // CT
AudioComponent AudioComponentRegister(const AudioComponentDescription* inDesc, CFStringRef inName, UInt32 inVersion,
                                      AudioComponentFactoryFunction inFactory);
// The same for a Component Manager style entry function. // CT
AudioComponent AudioComponentRegisterEntry(const AudioComponentDescription* inDesc, CFStringRef inName,
                                           UInt32 inVersion, AudioComponentEntryFunction inEntry);

// ---- Instances ----------------------------------------------------------------

// Opens an instance. A component with an entry function is opened through it (and
// served by it for every call, music-device calls included); otherwise through its
// factory's plug-in interface. On failure *outInstance is null. // CT
OSStatus AudioComponentInstanceNew(AudioComponent inComponent, AudioComponentInstance* outInstance);
OSStatus AudioComponentInstanceDispose(AudioComponentInstance inInstance);  // CT
// The component an instance was opened from (null for a null handle); only for
// handles this process was given. // CT RT
AudioComponent AudioComponentInstanceGetComponent(AudioComponentInstance inInstance);

// Used by Component Manager style entries: the object an instance serves calls with.
void SetComponentInstanceStorage(ComponentInstance inInstance, void* inStorage);  // CT
void* GetComponentInstanceStorage(ComponentInstance inInstance);                  // CT RT

// ---- Audio Unit calls -----------------------------------------------------------

OSStatus AudioUnitInitialize(AudioUnit inUnit);    // CT
OSStatus AudioUnitUninitialize(AudioUnit inUnit);  // CT
// Either out pointer may be null. // CT
OSStatus AudioUnitGetPropertyInfo(AudioUnit inUnit, AudioUnitPropertyID inID, AudioUnitScope inScope,
                                  AudioUnitElement inElement, UInt32* outDataSize, Boolean* outWritable);
// Writes at most *ioDataSize bytes and sets *ioDataSize to the number written. // CT
OSStatus AudioUnitGetProperty(AudioUnit inUnit, AudioUnitPropertyID inID, AudioUnitScope inScope,
                              AudioUnitElement inElement, void* outData, UInt32* ioDataSize);
// Listeners of the property are told after the set succeeded, before this returns. // CT
OSStatus AudioUnitSetProperty(AudioUnit inUnit, AudioUnitPropertyID inID, AudioUnitScope inScope,
                              AudioUnitElement inElement, const void* inData, UInt32 inDataSize);
OSStatus AudioUnitAddPropertyListener(AudioUnit inUnit, AudioUnitPropertyID inID,
                                      AudioUnitPropertyListenerProc inProc, void* inProcUserData);  // CT
OSStatus AudioUnitRemovePropertyListener(AudioUnit inUnit, AudioUnitPropertyID inID,
                                         AudioUnitPropertyListenerProc inProc);  // CT
OSStatus AudioUnitRemovePropertyListenerWithUserData(AudioUnit inUnit, AudioUnitPropertyID inID,
                                                     AudioUnitPropertyListenerProc inProc,
                                                     void* inProcUserData);  // CT
OSStatus AudioUnitGetParameter(AudioUnit inUnit, AudioUnitParameterID inID, AudioUnitScope inScope,
                               AudioUnitElement inElement, AudioUnitParameterValue* outValue);  // CT RT
OSStatus AudioUnitSetParameter(AudioUnit inUnit, AudioUnitParameterID inID, AudioUnitScope inScope,
                               AudioUnitElement inElement, AudioUnitParameterValue inValue,
                               UInt32 inBufferOffsetInFrames);  // CT RT
// ioActionFlags may be null. // RT
OSStatus AudioUnitRender(AudioUnit inUnit, AudioUnitRenderActionFlags* ioActionFlags,
                         const AudioTimeStamp* inTimeStamp, UInt32 inOutputBusNumber, UInt32 inNumberFrames,
                         AudioBufferList* ioData);
OSStatus AudioUnitReset(AudioUnit inUnit, AudioUnitScope inScope, AudioUnitElement inElement);  // OFF

// ---- Music-device calls ---------------------------------------------------------

OSStatus MusicDeviceMIDIEvent(MusicDeviceComponent inUnit, UInt32 inStatus, UInt32 inData1, UInt32 inData2,
                              UInt32 inOffsetSampleFrame);  // RT
OSStatus MusicDeviceSysEx(MusicDeviceComponent inUnit, const UInt8* inData, UInt32 inLength);  // RT
OSStatus MusicDeviceStartNote(MusicDeviceComponent inUnit, MusicDeviceInstrumentID inInstrument,
                              MusicDeviceGroupID inGroupID, NoteInstanceID* outNoteInstanceID,
                              UInt32 inOffsetSampleFrame, const MusicDeviceNoteParams* inParams);  // RT
OSStatus MusicDeviceStopNote(MusicDeviceComponent inUnit, MusicDeviceGroupID inGroupID,
                             NoteInstanceID inNoteInstanceID, UInt32 inOffsetSampleFrame);  // RT

} // extern "C"
