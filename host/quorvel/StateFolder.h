#pragma once

#include <string>

namespace quorvel {

// Where quorvel keeps what it remembers between runs: $XDG_CONFIG_HOME/quorvel, or
// ~/.config/quorvel when that variable is unset, empty or not an absolute path (as the
// XDG base directory rules ask).
class StateFolder {
public:
    static std::string path();          // CT
    static std::string autosavePath();  // CT: last.plist, the state at the last quit
    static std::string recentPath();    // CT: recent.plist, the recently used state files
    // Creates the folder if needed; false with a reason naming it otherwise. // CT
    static bool make(std::string* error);
};

} // namespace quorvel
