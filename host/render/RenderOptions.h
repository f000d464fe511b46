#pragma once

#include "host/common/LoopRange.h"
#include "host/render/MidiEvent.h"
#include "platform/au/AudioUnitTypes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {

struct ParameterSetting {
    AudioUnitParameterID id = 0;
    AudioUnitParameterValue value = 0.0f;
};

// Everything one run of quorvel-render was asked to do.
struct RenderOptions {
    static constexpr double kDefaultRate = 44100.0;
    static constexpr std::uint32_t kDefaultBlock = 512;
    static constexpr const char* kDemoOutput = "quorvel-demo.wav";

    std::string samplePath;
    std::string outPath;
    double rate = kDefaultRate;
    std::uint32_t block = kDefaultBlock;
    std::optional<double> lengthSeconds;  // none: until every voice is silent
    std::vector<ParameterSetting> parameters;  // in the order given
    std::optional<LoopRange> loop;
    // Notes and MIDI-file events in the order given: the --note options before
    // --midi on the command line come first.
    std::vector<NoteSpec> notes;
    std::string midiPath;
    std::size_t notesBeforeMidi = 0;
    std::string statePath;
    std::string saveStatePath;
    // Threads that render, the rendering one included: the instrument gets one
    // worker fewer. Default: the machine's cores, at most kDefaultMaxThreads.
    static constexpr std::uint32_t kDefaultMaxThreads = 8;
    static constexpr std::uint32_t kMaxThreads = 33;
    std::optional<std::uint32_t> threads;
    bool listParameters = false;
    bool quiet = false;
    bool demo = false;
};

struct ParsedCommandLine {
    enum class Action { render, help, listParameters, usageError };
    Action action = Action::usageError;
    RenderOptions options;
    std::string error;  // one line naming the argument and what is wrong
};

// Reads the arguments after the program name. Every option takes its value as the
// next argument or after '=' (--rate=48000).                                 // CT
ParsedCommandLine parseCommandLine(const std::vector<std::string>& arguments);

// The --help text.                                                           // CT
std::string usageText();

} // namespace quorvel
