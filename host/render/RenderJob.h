#pragma once

#include "host/render/RenderOptions.h"

#include <cstdio>

namespace quorvel {

// Exit statuses of quorvel-render.
enum ExitStatus : int { kExitOk = 0, kExitFailure = 1, kExitUsage = 2 };

// Runs one render as the options ask: reads the MIDI file and the sample, opens the
// instrument, restores the state, applies the parameters, hands over the sample,
// renders, saves the state and moves the output file into place. Failures print one
// line to `errors` and answer kExitFailure; OUT is then left as it was.        // CT
int runRender(const RenderOptions& options, std::FILE* errors);

// The whole program: parses the arguments after the program name and acts.     // CT
int renderMain(const std::vector<std::string>& arguments, std::FILE* out, std::FILE* errors);

} // namespace quorvel
