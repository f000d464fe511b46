#pragma once

// The process-wide list of components: the *.component bundles found on the search
// path, and the components a process registers itself.
//
// Search path, in order: the directories of QUORVEL_COMPONENT_PATH (colon-separated),
// ~/.local/lib/audio-components, /usr/local/lib/audio-components,
// /usr/lib/audio-components, then the directories a host adds (such as its build
// tree). The default directories are scanned on first use.
//
// A bundle registers through the AudioComponents array of its Info.plist; each entry
// holds "type", "subtype" and "manufacturer" (four-character strings, or numbers),
// "name" (string), "version" (integer) and "factoryFunction" and/or "entryFunction"
// (the names of the exported functions). A bundle whose Info.plist is broken, whose
// shared object does not load, or that lacks a named function, is skipped with one log
// line that names it. Components are never removed, so handles stay valid.

#include "platform/au/AudioUnitTypes.h"
#include "platform/cf/CFBundle.h"

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

struct OpaqueAudioComponent {
    AudioComponentDescription description{};
    std::string name;
    UInt32 version = 0;
    AudioComponentFactoryFunction factory = nullptr;
    AudioComponentEntryFunction entry = nullptr;
    CFBundleRef bundle = nullptr;  // null for components registered in-process
};

namespace quorvel {

class ComponentRegistry {
public:
    static constexpr const char* kSearchPathVariable = "QUORVEL_COMPONENT_PATH";

    static ComponentRegistry& shared();  // CT

    // The default directories in search order, from the environment of this moment. // CT
    static std::vector<std::string> defaultSearchPath();

    // Adds a directory after the others and scans it at once. // CT
    void addSearchPath(const std::string& directory);
    // Scans the default directories, once. // CT
    void scanDefaultPath();
    // Reads one bundle directory and adds its components; false (and one log line)
    // when it is skipped, with the reason also in `reason` when given. // CT
    bool addBundle(const std::string& bundlePath, std::string* reason = nullptr);

    AudioComponent add(const OpaqueAudioComponent& registration);  // CT
    AudioComponent findNext(AudioComponent after, const AudioComponentDescription& description);  // CT
    bool contains(AudioComponent component) const;  // CT

    // Where skip messages go (standard error by default). // CT
    void setLogSink(std::function<void(const std::string&)> sink);

private:
    ComponentRegistry() = default;
    void scanDirectory(const std::string& directory);
    void log(const std::string& line);

    mutable std::recursive_mutex mutex_;
    std::deque<OpaqueAudioComponent> components_;
    std::vector<std::string> scannedDirectories_;
    bool defaultScanned_ = false;
    std::function<void(const std::string&)> logSink_;
};

}
