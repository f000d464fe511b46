#pragma once

#include "host/quorvel/CommandLine.h"

namespace quorvel {

// quorvel --no-gui: plays until SIGINT or SIGTERM (or until the JACK server goes
// away), printing status lines to stderr; answers the exit status.          // CT
int runHeadless(const StandaloneOptions& options);

} // namespace quorvel
