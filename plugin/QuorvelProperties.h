#pragma once

// The instrument's own properties, all in the global scope, and the facts of its
// registration. These are the only copy: the bundle's Info.plist is written from them
// at build time (WriteInfoPlist.cpp) and hosts find the instrument by them.
//
//   kQuorvelProperty_AudioData         set: interleaved stereo 32-bit floats, left first;
//                                      get: the same back while sample data is held
//   kQuorvelProperty_ReverseAudioData  set: contents ignored; the size must equal the
//                                      byte count of the last audio data
//   kQuorvelProperty_FilePath          set: the data pointer is a CFStringRef itself,
//                                      size 8; get: the path's UTF-8 bytes, no terminator
//   kQuorvelProperty_LoopBounds        set and get: UInt32 start, UInt32 stop (frames,
//                                      stop exclusive, native byte order)
//   kQuorvelProperty_FilePathLength    get: UInt32 byte count of the stored path
//   kQuorvelProperty_EnvelopeBuilds    get: UInt64 envelopes built on the control side,
//                                      UInt64 envelopes built inside renders (both 0
//                                      before the first initialisation); for hosts
//                                      that check their threading
//   kQuorvelProperty_GrainDisplay      get: QuorvelGrainDisplay (QuorvelGrainDisplay.h),
//                                      the grains sounding at the end of the latest
//                                      slice; each get keeps the render publishing
//                                      them for the next half second, and nothing is
//                                      computed for them while nobody asks. Answers
//                                      kAudioUnitErr_CannotDoInCurrentContext while
//                                      another thread reads it
//   kQuorvelProperty_MpeMode           set and get: UInt32, 1 plays the lower MPE zone
//                                      (manager channel 1, members 2..16), 0 (the
//                                      default) every channel as it is
//   kQuorvelProperty_SampleMissing     get: UInt32, 1 while the path held names a sample
//                                      that a restored state asked for and that did not
//                                      load (a file moved, a drive not mounted): it is
//                                      kept and saved again, so it loads once it is back
//   kQuorvelProperty_MpeSlideParameter set and get: UInt32, the parameter that CC 74
//                                      on a member channel moves for its note (Magic
//                                      by default); MpeZone::canSlide says which may
//   kQuorvelProperty_RenderWorkers     set and get: UInt32, the worker threads that
//                                      build grains ahead of the render (0: every grain
//                                      is built on the rendering thread). Made at
//                                      initialisation; a 0 set while initialised
//                                      stops the workers' part at once; another count
//                                      stops and starts the threads anew while the
//                                      render goes on. The set answers noErr. Get: the
//                                      count asked for.
//   kQuorvelProperty_WorkerActivity    get: two UInt64, the worker threads running and
//                                      the grains they have built since initialisation
//   kQuorvelProperty_WaitForWorkers    set and get: UInt32, not 0 for a host rendering
//                                      offline: a grain a worker is still building when
//                                      it is due is waited for rather than built again
//                                      on the rendering thread (the same samples either
//                                      way). Live hosts leave it 0. The set answers noErr.
//
// Every set of the others answers kAudioUnitErr_InvalidProperty even when the value was taken,
// so that no automatic change notice goes out (the loop-bounds set announces itself);
// a malformed payload answers kAudioUnitErr_InvalidPropertyValue and changes nothing.

#include "platform/au/AudioUnitTypes.h"

namespace quorvel {

enum QuorvelPropertyID : AudioUnitPropertyID {
    kQuorvelProperty_ReverseAudioData = 64000,
    kQuorvelProperty_EnvelopeBuilds = 64001,
    kQuorvelProperty_MpeMode = 64002,
    kQuorvelProperty_MpeSlideParameter = 64003,
    kQuorvelProperty_GrainDisplay = 64004,
    kQuorvelProperty_RenderWorkers = 64010,
    kQuorvelProperty_WaitForWorkers = 64011,
    kQuorvelProperty_WorkerActivity = 64012,
    kQuorvelProperty_SampleMissing = 64020,
    kQuorvelProperty_AudioData = 65530,
    kQuorvelProperty_FilePath = 65531,
    kQuorvelProperty_LoopBounds = 65533,
    kQuorvelProperty_FilePathLength = 65534,
};

// The file-path get's fixed size: the longest path, in UTF-8 bytes, the instrument keeps.
inline constexpr UInt32 kMaxFilePathBytes = 10000;

// The output sample rates the instrument plays, in hertz. Its memory grows with the
// rate (about 350 bytes per hertz: 25 MB at 48 kHz, 270 MB at 768 kHz), so its format
// check refuses any other rate, and the hosts say so before they try.
inline constexpr double kQuorvelMinimumSampleRate = 8000.0;
inline constexpr double kQuorvelMaximumSampleRate = 768000.0;
inline constexpr bool isPlayableSampleRate(double rate)
{
    return rate >= kQuorvelMinimumSampleRate && rate <= kQuorvelMaximumSampleRate;  // false for NaN
}

// Major in the upper 16 bits, minor and revision below; the project's version in the
// top-level CMakeLists.txt must agree (the Info.plist writer checks).
inline constexpr UInt32 kQuorvelVersion = 0x00010001;  // 1.0.1
inline constexpr OSType kQuorvelType = kAudioUnitType_MusicDevice;
inline constexpr OSType kQuorvelSubType = fourCharCode("qgrn");
inline constexpr OSType kQuorvelManufacturer = fourCharCode("Qrvl");
inline constexpr const char* kQuorvelName = "Quorvel: Quorvel";  // "manufacturer: instrument"
inline constexpr const char* kQuorvelFactoryFunction = "QuorvelFactory";
inline constexpr const char* kQuorvelBundleIdentifier = "org.quorvel.Quorvel";
inline constexpr const char* kQuorvelViewFactory = "Quorvel_ViewFactory";

} // namespace quorvel
