#pragma once

#include "host/quorvel/CommandLine.h"

namespace quorvel {

// quorvel with its window: the editor, menus, status bar and the computer keyboard;
// closing the window quits. Answers the exit status.                         // CT
int runWindow(const StandaloneOptions& options, int argc, char** argv);

} // namespace quorvel
