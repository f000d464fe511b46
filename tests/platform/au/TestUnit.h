#pragma once

// The codes and identifiers of the test component, shared by the component and the
// tests that drive it through the instance API.

#include "platform/au/AudioUnitTypes.h"

namespace testunit {

constexpr OSType kType = kAudioUnitType_MusicDevice;
constexpr OSType kFactorySubtype = fourCharCode("tsfa");  // opened through the factory
constexpr OSType kEntrySubtype = fourCharCode("tsen");    // opened through the entry
// Opened through the factory and the entry, these fail in the constructor with an
// allocation failure.
constexpr OSType kFailingFactorySubtype = fourCharCode("tsfx");
constexpr OSType kFailingEntrySubtype = fourCharCode("tsex");
constexpr OSType kManufacturer = fourCharCode("Qrvl");
constexpr UInt32 kVersion = 0x00010203;

// Global parameters.
enum : AudioUnitParameterID { kGain = 0, kOffset = 1, kLastNote = 2, kParameterCount = 3 };
constexpr AudioUnitParameterValue kGainAtConstruction = 0.5f;
constexpr AudioUnitParameterValue kOffsetAtConstruction = 0.25f;

// Custom global properties.
enum : AudioUnitPropertyID {
    kCounterProperty = 70000,   // UInt32, writable
    kRejectingProperty = 70001, // UInt32, every set fails with kAudioUnitErr_InvalidPropertyValue
    kThrowingProperty = 70002,  // UInt32 set: 0 framework error, 1 allocation failure, 2 integer, 3 other
    kInitializeCount = 70003,   // UInt32, read only: how often Initialize ran
};
constexpr OSStatus kThrownInteger = 1234;

}
