/*
 * Derives the folder and file paths from the environment on each call, so nothing is cached.
 */
#include "host/quorvel/StateFolder.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace quorvel {

std::string StateFolder::path()
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/')
        return std::string(config) + "/quorvel";
    const char* home = std::getenv("HOME");
    // With HOME unset or empty the result is ./.config/quorvel, relative to the working directory.
    return std::string(home != nullptr && home[0] != '\0' ? home : ".") + "/.config/quorvel";
}

std::string StateFolder::autosavePath() { return path() + "/last.plist"; }

std::string StateFolder::recentPath() { return path() + "/recent.plist"; }

bool StateFolder::make(std::string* error)
{
    std::error_code ec;
    // A folder that already exists is no error, so make() can be called before each write.
    std::filesystem::create_directories(path(), ec);
    if (ec) {
        if (error != nullptr)
            *error = "could not create the folder '" + path() + "' (" + ec.message() + ")";
        return false;
    }
    return true;
}

} // namespace quorvel
