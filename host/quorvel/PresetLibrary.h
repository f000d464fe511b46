#pragma once

#include "plugin/FactoryPresets.h"

#include <string>
#include <vector>

namespace quorvel {

class QuorvelInstance;

// The presets of the standalone instrument: the factory presets (the LV2 plug-in's,
// from one list) and the user's own, state files in $XDG_DATA_HOME/quorvel/presets
// (~/.local/share/quorvel/presets when that variable is unset, empty or relative).
//
// A preset is parameters only: applying one leaves the sample and the loop alone, and
// a saved one names neither, so quorvel-render --state plays it over any --sample.
// Values are set through the instance's listeners, so an open editor follows.
class PresetLibrary {
public:
    struct UserPreset {
        std::string name;  // the file name without .plist
        std::string path;
    };

    static std::string folder();  // CT
    // The user's presets, sorted by name; an absent folder holds none.      // CT
    static std::vector<UserPreset> userPresets();

    static bool applyFactory(QuorvelInstance& instrument, const FactoryPreset& preset, std::string* error);  // CT
    // Applies the parameters of a state file (any saved state will do).    // CT
    static bool applyFile(QuorvelInstance& instrument, const std::string& path, std::string* error);
    // Writes the instrument's parameters as the preset `name`, replacing one of that
    // name; the path written goes to *savedPath.                          // CT
    static bool save(QuorvelInstance& instrument, const std::string& name, std::string* savedPath, std::string* error);
    // Whether `name` can be a preset's file name; false with the reason otherwise. // CT
    static bool validName(const std::string& name, std::string* error);
    static std::string pathOf(const std::string& name) { return folder() + "/" + name + ".plist"; }  // CT
};

} // namespace quorvel
