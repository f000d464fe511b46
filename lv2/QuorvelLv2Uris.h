#pragma once

// The names the LV2 bundle, the plug-in, its UI and the tests share: the plug-in's URI,
// its properties and the order of its ports. Ports 0 to 20 are the parameters, at the
// index of their id, so a port index is a parameter id.

#include "plugin/QuorvelParameters.h"

#include <cstdint>

namespace quorvel::lv2 {

inline constexpr const char* kPluginUri = "https://quorvel.org/lv2/quorvel";
inline constexpr const char* kUiUri = "https://quorvel.org/lv2/quorvel#ui";
inline constexpr const char* kPresetUriPrefix = "https://quorvel.org/lv2/quorvel/preset#";

// patch:writable properties: the sample file and the loop bounds in frames.
inline constexpr const char* kSampleUri = "https://quorvel.org/lv2/quorvel#sample";
inline constexpr const char* kLoopStartUri = "https://quorvel.org/lv2/quorvel#loopStart";
inline constexpr const char* kLoopEndUri = "https://quorvel.org/lv2/quorvel#loopEnd";
// Between the plug-in and its UI only: the UI sets it true when it opens and false
// when it closes; while it is true the plug-in sets it, at most kGrainMessagesPerSecond
// times a second, to an atom:Chunk holding the grains sounding (QuorvelGrainDisplay,
// cut after its last grain).
inline constexpr const char* kGrainDisplayUri = "https://quorvel.org/lv2/quorvel#grainDisplay";
inline constexpr std::uint32_t kGrainMessagesPerSecond = 30;

// The Render Workers port: worker threads asked for (the instrument makes at most one
// fewer than the machine's cores); the default is the instrument's own small pool.
inline constexpr std::uint32_t kMaxPortWorkers = 8;
inline constexpr std::uint32_t kDefaultPortWorkers = 2;

inline constexpr const char* kBinaryName = "quorvel_lv2.so";
inline constexpr const char* kUiBinaryName = "quorvel_lv2_ui.so";
// Where the instrument sits inside the bundle, as it does in an install tree.
inline constexpr const char* kComponentDirectory = "lib/audio-components";
inline constexpr const char* kComponentBundleName = "Quorvel.component";

enum PortIndex : std::uint32_t {
    kPortControl = std::uint32_t(kNumberOfParameters),  // atom input: MIDI and patch messages
    kPortNotify,                                        // atom output: patch:Set announcements
    kPortOutLeft,
    kPortOutRight,
    kPortMpe,             // control input, toggled: MPE lower zone on member channels 2..16
    kPortCapture,         // control input, toggled: while on, the audio inputs are recorded
    kPortCaptureSeconds,  // control input: the capture buffer's length, taken at activation
    kPortInputLevel,      // control output: the audio inputs' peak in the last cycle
    kPortInputClipped,    // control output, toggled: the take under way reached full scale
    kPortInLeft,          // audio input: what Capture records
    kPortInRight,
    kPortFreeWheel,  // control input, lv2:freeWheeling: 1 while the host renders offline
    kPortRenderWorkers,  // control input, integer: the instrument's worker threads, 0 = none
    kPortCount,
};

// A parameter's port symbol: its constant's name in lower case with underscores
// (kParam_FXDryWet is fx_dry_wet), which is its display name with every run of other
// characters turned into one underscore.
template <std::size_t N>
struct PortSymbol {
    char text[N] = {};
};

inline constexpr std::size_t kMaxSymbolLength = 32;

constexpr PortSymbol<kMaxSymbolLength> portSymbol(const char* name)
{
    PortSymbol<kMaxSymbolLength> symbol;
    std::size_t n = 0;
    bool pendingSeparator = false;
    for (const char* c = name; *c != '\0' && n + 2 < kMaxSymbolLength; ++c) {
        const char ch = *c;
        const bool alnum = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
        if (!alnum) {
            pendingSeparator = n > 0;
            continue;
        }
        if (pendingSeparator)
            symbol.text[n++] = '_';
        pendingSeparator = false;
        symbol.text[n++] = (ch >= 'A' && ch <= 'Z') ? char(ch - 'A' + 'a') : ch;
    }
    return symbol;
}

} // namespace quorvel::lv2
