#pragma once

// The plain data types, constants and status codes of the Audio Unit API as hosts and
// plug-ins exchange them. Values are the published ones, so that saved states and
// host expectations carry over unchanged. Nothing here allocates or depends on the
// rest of the platform layer.

#include "platform/cf/CFString.h"
#include "platform/cf/CFURL.h"
#include "platform/cf/PlainTypes.h"

using AudioUnitPropertyID = UInt32;
using AudioUnitScope = UInt32;
using AudioUnitElement = UInt32;
using AudioUnitParameterID = UInt32;
using AudioUnitParameterValue = Float32;
using AudioUnitRenderActionFlags = UInt32;
using MusicDeviceInstrumentID = UInt32;
using MusicDeviceGroupID = UInt32;
using NoteInstanceID = UInt32;

// Four-character codes ('aumu') packed big-end first, as the registration writes them.
constexpr OSType fourCharCode(const char (&s)[5])
{
    return (OSType(UInt8(s[0])) << 24) | (OSType(UInt8(s[1])) << 16) | (OSType(UInt8(s[2])) << 8) |
           OSType(UInt8(s[3]));
}

// Status codes.
enum : OSStatus {
    noErr = 0,
    kAudio_UnimplementedError = -4,
    kAudio_FileNotFoundError = -43,
    kAudio_ParamError = -50,
    kAudio_MemFullError = -108,
    kAudioUnitErr_FileNotFound = -43,
    kAudioUnitErr_InvalidProperty = -10879,
    kAudioUnitErr_InvalidParameter = -10878,
    kAudioUnitErr_InvalidElement = -10877,
    kAudioUnitErr_NoConnection = -10876,
    kAudioUnitErr_FailedInitialization = -10875,
    kAudioUnitErr_TooManyFramesToProcess = -10874,
    kAudioUnitErr_InvalidFile = -10871,
    kAudioUnitErr_FormatNotSupported = -10868,
    kAudioUnitErr_Uninitialized = -10867,
    kAudioUnitErr_InvalidScope = -10866,
    kAudioUnitErr_PropertyNotWritable = -10865,
    kAudioUnitErr_CannotDoInCurrentContext = -10863,
    kAudioUnitErr_InvalidPropertyValue = -10851,
    kAudioUnitErr_PropertyNotInUse = -10850,
    kAudioUnitErr_Initialized = -10849,
    kAudioUnitErr_InvalidOfflineRender = -10848,
    kAudioUnitErr_Unauthorized = -10847,
    kAudioUnitErr_InvalidParameterValue = -66743,
    kAudioComponentErr_InstanceInvalidated = -66749,
    kAudioComponentErr_NotPermitted = -66748,
    // Component Manager answers for an unknown instance and an unknown request.
    badComponentInstance = OSStatus(0x80008001u),
    badComponentSelector = OSStatus(0x80008002u),
};

// Scopes.
enum : AudioUnitScope {
    kAudioUnitScope_Global = 0,
    kAudioUnitScope_Input = 1,
    kAudioUnitScope_Output = 2,
    kAudioUnitScope_Group = 3,
    kAudioUnitScope_Part = 4,
};

// Standard property identifiers.
enum : AudioUnitPropertyID {
    kAudioUnitProperty_ClassInfo = 0,
    kAudioUnitProperty_MakeConnection = 1,
    kAudioUnitProperty_SampleRate = 2,
    kAudioUnitProperty_ParameterList = 3,
    kAudioUnitProperty_ParameterInfo = 4,
    kAudioUnitProperty_StreamFormat = 8,
    kAudioUnitProperty_ElementCount = 11,
    kAudioUnitProperty_Latency = 12,
    kAudioUnitProperty_SupportedNumChannels = 13,
    kAudioUnitProperty_MaximumFramesPerSlice = 14,
    kAudioUnitProperty_TailTime = 20,
    kAudioUnitProperty_BypassEffect = 21,
    kAudioUnitProperty_LastRenderError = 22,
    kAudioUnitProperty_SetRenderCallback = 23,
    kAudioUnitProperty_FactoryPresets = 24,
    kAudioUnitProperty_RenderQuality = 26,
    kAudioUnitProperty_HostCallbacks = 27,
    kAudioUnitProperty_InPlaceProcessing = 29,
    kAudioUnitProperty_ElementName = 30,
    kAudioUnitProperty_CocoaUI = 31,
    kAudioUnitProperty_CPULoad = 6,
    kAudioUnitProperty_PresentPreset = 36,
    kAudioUnitProperty_OfflineRender = 37,
    kAudioUnitProperty_MIDIOutputCallbackInfo = 47,
    kAudioUnitProperty_MIDIOutputCallback = 48,
    kAudioUnitProperty_ShouldAllocateBuffer = 51,
};

// Parameter units and flags.
enum : UInt32 {
    kAudioUnitParameterUnit_Generic = 0,
    kAudioUnitParameterUnit_Indexed = 1,
    kAudioUnitParameterUnit_Boolean = 2,
    kAudioUnitParameterUnit_Percent = 3,
    kAudioUnitParameterUnit_Seconds = 4,
    kAudioUnitParameterUnit_SampleFrames = 5,
    kAudioUnitParameterUnit_Phase = 6,
    kAudioUnitParameterUnit_Rate = 7,
    kAudioUnitParameterUnit_Hertz = 8,
    kAudioUnitParameterUnit_Cents = 9,
    kAudioUnitParameterUnit_RelativeSemiTones = 10,
    kAudioUnitParameterUnit_MIDINoteNumber = 11,
    kAudioUnitParameterUnit_MIDIController = 12,
    kAudioUnitParameterUnit_Decibels = 13,
    kAudioUnitParameterUnit_LinearGain = 14,
    kAudioUnitParameterUnit_Degrees = 15,
    kAudioUnitParameterUnit_EqualPowerCrossfade = 16,
    kAudioUnitParameterUnit_MixerFaderCurve1 = 17,
    kAudioUnitParameterUnit_Pan = 18,
    kAudioUnitParameterUnit_Meters = 19,
    kAudioUnitParameterUnit_AbsoluteCents = 20,
    kAudioUnitParameterUnit_Octaves = 21,
    kAudioUnitParameterUnit_BPM = 22,
    kAudioUnitParameterUnit_Beats = 23,
    kAudioUnitParameterUnit_Milliseconds = 24,
    kAudioUnitParameterUnit_Ratio = 25,
    kAudioUnitParameterUnit_CustomUnit = 26,
};

enum : UInt32 {
    kAudioUnitParameterFlag_CFNameRelease = (1u << 4),
    kAudioUnitParameterFlag_OmitFromPresets = (1u << 13),
    kAudioUnitParameterFlag_PlotHistory = (1u << 14),
    kAudioUnitParameterFlag_MeterReadOnly = (1u << 15),
    kAudioUnitParameterFlag_DisplayMask = (7u << 16) | (1u << 22),
    kAudioUnitParameterFlag_IsHighResolution = (1u << 23),
    kAudioUnitParameterFlag_NonRealTime = (1u << 24),
    kAudioUnitParameterFlag_CanRamp = (1u << 25),
    kAudioUnitParameterFlag_ExpertMode = (1u << 26),
    kAudioUnitParameterFlag_HasCFNameString = (1u << 27),
    kAudioUnitParameterFlag_IsGlobalMeta = (1u << 28),
    kAudioUnitParameterFlag_IsElementMeta = (1u << 29),
    kAudioUnitParameterFlag_IsReadable = (1u << 30),
    kAudioUnitParameterFlag_IsWritable = (1u << 31),
};

// Render action flags (the ones a music device sees).
enum : AudioUnitRenderActionFlags {
    kAudioUnitRenderAction_PreRender = (1u << 2),
    kAudioUnitRenderAction_PostRender = (1u << 3),
    kAudioUnitRenderAction_OutputIsSilence = (1u << 4),
};

// Component types.
enum : OSType {
    kAudioUnitType_MusicDevice = fourCharCode("aumu"),
    kAudioUnitType_Effect = fourCharCode("aufx"),
    kAudioUnitType_Generator = fourCharCode("augn"),
};

struct AudioComponentDescription {
    OSType componentType;
    OSType componentSubType;
    OSType componentManufacturer;
    UInt32 componentFlags;
    UInt32 componentFlagsMask;
};

// Linear PCM, non-interleaved 32-bit float is the canonical format of this platform.
enum : UInt32 {
    kAudioFormatLinearPCM = fourCharCode("lpcm"),
    kAudioFormatFlagIsFloat = (1u << 0),
    kAudioFormatFlagIsBigEndian = (1u << 1),
    kAudioFormatFlagIsSignedInteger = (1u << 2),
    kAudioFormatFlagIsPacked = (1u << 3),
    kAudioFormatFlagIsNonInterleaved = (1u << 5),
    kAudioFormatFlagsNativeFloatPacked = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked,
};

struct AudioStreamBasicDescription {
    Float64 mSampleRate;
    UInt32 mFormatID;
    UInt32 mFormatFlags;
    UInt32 mBytesPerPacket;
    UInt32 mFramesPerPacket;
    UInt32 mBytesPerFrame;
    UInt32 mChannelsPerFrame;
    UInt32 mBitsPerChannel;
    UInt32 mReserved;
};

struct SMPTETime {
    SInt16 mSubframes;
    SInt16 mSubframeDivisor;
    UInt32 mCounter;
    UInt32 mType;
    UInt32 mFlags;
    SInt16 mHours;
    SInt16 mMinutes;
    SInt16 mSeconds;
    SInt16 mFrames;
};

enum : UInt32 {
    kAudioTimeStampSampleTimeValid = (1u << 0),
    kAudioTimeStampHostTimeValid = (1u << 1),
    kAudioTimeStampRateScalarValid = (1u << 2),
};

struct AudioTimeStamp {
    Float64 mSampleTime;
    UInt64 mHostTime;
    Float64 mRateScalar;
    UInt64 mWordClockTime;
    SMPTETime mSMPTETime;
    UInt32 mFlags;
    UInt32 mReserved;
};

struct AudioBuffer {
    UInt32 mNumberChannels;
    UInt32 mDataByteSize;
    void* mData;
};

// A variable-length record: mBuffers holds mNumberBuffers entries.
struct AudioBufferList {
    UInt32 mNumberBuffers;
    AudioBuffer mBuffers[1];
};

// Handles. A component is a registration the registry holds for the life of the
// process; an instance is what AudioComponentInstanceNew hands out.
struct OpaqueAudioComponent;
using AudioComponent = OpaqueAudioComponent*;
struct ComponentInstanceRecord;
using AudioComponentInstance = ComponentInstanceRecord*;
using AudioUnit = AudioComponentInstance;
using ComponentInstance = AudioComponentInstance;
using MusicDeviceComponent = AudioUnit;

struct AudioUnitParameter {
    struct ComponentInstanceRecord* mAudioUnit;
    AudioUnitParameterID mParameterID;
    AudioUnitScope mScope;
    AudioUnitElement mElement;
};

struct AudioUnitProperty {
    struct ComponentInstanceRecord* mAudioUnit;
    AudioUnitPropertyID mPropertyID;
    AudioUnitScope mScope;
    AudioUnitElement mElement;
};

// What the MIDI output callback property carries: the host's function and its data.
struct MIDIPacketList;
using AUMIDIOutputCallback = OSStatus (*)(void* userData, const AudioTimeStamp* timeStamp,
                                          UInt32 midiOutNum, const MIDIPacketList* packets);
struct AUMIDIOutputCallbackStruct {
    AUMIDIOutputCallback midiOutputCallback;
    void* userData;
};

// Called synchronously by the instance after a property changed.
using AudioUnitPropertyListenerProc = void (*)(void* inRefCon, AudioUnit inUnit, AudioUnitPropertyID inID,
                                               AudioUnitScope inScope, AudioUnitElement inElement);

// The description of one parameter (kAudioUnitProperty_ParameterInfo). When flags hold
// kAudioUnitParameterFlag_CFNameRelease, the caller releases cfNameString.
struct AudioUnitParameterInfo {
    char name[52];
    CFStringRef unitName;
    UInt32 clumpID;
    CFStringRef cfNameString;
    UInt32 unit;
    AudioUnitParameterValue minValue;
    AudioUnitParameterValue maxValue;
    AudioUnitParameterValue defaultValue;
    UInt32 flags;
};

// kAudioUnitProperty_CocoaUI: where the editor bundle is and its factory class; the
// caller releases the URL and the class name.
struct AudioUnitCocoaViewInfo {
    CFURLRef mCocoaAUViewBundleLocation;
    CFStringRef mCocoaAUViewClass[1];
};

// kAudioUnitProperty_PresentPreset: the current preset; the caller releases the name.
struct AUPreset {
    SInt32 presetNumber;
    CFStringRef presetName;
};

// kAudioUnitProperty_RenderQuality values.
enum : UInt32 {
    kRenderQuality_Max = 0x7F,
    kRenderQuality_High = 0x60,
    kRenderQuality_Medium = 0x40,
    kRenderQuality_Low = 0x20,
    kRenderQuality_Min = 0,
};

// Extra note parameters of MusicDeviceStartNote: mControls holds argCount - 2 entries.
struct NoteParamsControlValue {
    AudioUnitParameterID mID;
    AudioUnitParameterValue mValue;
};
struct MusicDeviceNoteParams {
    UInt32 argCount;
    Float32 mPitch;
    Float32 mVelocity;
    NoteParamsControlValue mControls[1];
};
enum : MusicDeviceInstrumentID {
    kMusicNoteEvent_UseGroupInstrument = 0xFFFFFFFFu,
    kMusicNoteEvent_Unused = 0xFFFFFFFFu,
};

// Request selectors, shared by the plug-in interface lookup and the Component Manager
// style entry.
enum : SInt16 {
    kComponentOpenSelect = -1,
    kComponentCloseSelect = -2,
    kComponentCanDoSelect = -3,
    kComponentVersionSelect = -4,

    kAudioUnitInitializeSelect = 0x0001,
    kAudioUnitUninitializeSelect = 0x0002,
    kAudioUnitGetPropertyInfoSelect = 0x0003,
    kAudioUnitGetPropertySelect = 0x0004,
    kAudioUnitSetPropertySelect = 0x0005,
    kAudioUnitGetParameterSelect = 0x0006,
    kAudioUnitSetParameterSelect = 0x0007,
    kAudioUnitResetSelect = 0x0009,
    kAudioUnitAddPropertyListenerSelect = 0x000A,
    kAudioUnitRemovePropertyListenerSelect = 0x000B,
    kAudioUnitRenderSelect = 0x000E,
    kAudioUnitAddRenderNotifySelect = 0x000F,
    kAudioUnitRemoveRenderNotifySelect = 0x0010,
    kAudioUnitScheduleParametersSelect = 0x0011,
    kAudioUnitRemovePropertyListenerWithUserDataSelect = 0x0012,

    kMusicDeviceMIDIEventSelect = 0x0101,
    kMusicDeviceSysExSelect = 0x0102,
    kMusicDevicePrepareInstrumentSelect = 0x0103,
    kMusicDeviceReleaseInstrumentSelect = 0x0104,
    kMusicDeviceStartNoteSelect = 0x0105,
    kMusicDeviceStopNoteSelect = 0x0106,
};

// The plug-in interface a factory function answers. Lookup gives, per selector, the
// function that serves it (null when the selector is not served); each function
// takes the interface pointer as its first argument, followed by the arguments of the
// matching call below, in order:
//   Initialize / Uninitialize          (self)
//   GetPropertyInfo                    (self, id, scope, element, UInt32* size, Boolean* writable)
//   GetProperty                        (self, id, scope, element, void* data, UInt32* ioSize)
//   SetProperty                        (self, id, scope, element, const void* data, UInt32 size)
//   GetParameter                       (self, id, scope, element, Float32* value)
//   SetParameter                       (self, id, scope, element, Float32 value, UInt32 bufferOffset)
//   Reset                              (self, scope, element)
//   AddPropertyListener                (self, id, AudioUnitPropertyListenerProc, void* userData)
//   RemovePropertyListener             (self, id, AudioUnitPropertyListenerProc)
//   RemovePropertyListenerWithUserData (self, id, AudioUnitPropertyListenerProc, void* userData)
//   Render                             (self, flags*, const AudioTimeStamp*, UInt32 bus, UInt32 frames, AudioBufferList*)
//   MIDIEvent                          (self, UInt32 status, UInt32 data1, UInt32 data2, UInt32 offset)
//   SysEx                              (self, const UInt8* data, UInt32 length)
//   StartNote                          (self, instrument, group, NoteInstanceID* outNote, UInt32 offset, const MusicDeviceNoteParams*)
//   StopNote                           (self, group, NoteInstanceID, UInt32 offset)
using AudioComponentMethod = OSStatus (*)(void* self, ...);
struct AudioComponentPlugInInterface {
    OSStatus (*Open)(void* self, AudioComponentInstance instance);
    OSStatus (*Close)(void* self);
    AudioComponentMethod (*Lookup)(SInt16 selector);
    void* reserved;
};
using AudioComponentFactoryFunction = AudioComponentPlugInInterface* (*)(const AudioComponentDescription* description);

// The Component Manager style entry: one function serving every request. params holds
// the selector and pointers to the request's arguments, in the order of the call
// (the open request: a pointer to the new AudioComponentInstance). storage is what
// the open request stored with SetComponentInstanceStorage (null for the open).
struct ComponentParameters {
    SInt16 what;
    UInt16 count;
    const void* const* args;
};
using AudioComponentEntryFunction = OSStatus (*)(ComponentParameters* params, void* storage);
