#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace quorvel {

// The state files the user opened or saved lately, newest first, without repeats, kept
// as an XML property list (an array of paths).
class RecentStates {
public:
    static constexpr std::size_t kLimit = 8;

    explicit RecentStates(std::string file);  // CT

    // Reads the list; a missing or unreadable file is an empty list.          // CT
    void load();
    // Puts a path first (moving it there if it is already listed) and writes the list.
    // False with error() when the file cannot be written; the list still changes. // CT
    bool add(const std::string& path);
    // Drops a path that no longer opens, and writes the list.                 // CT
    bool remove(const std::string& path);

    const std::vector<std::string>& paths() const { return paths_; }  // CT
    const std::string& error() const { return error_; }               // CT

private:
    bool save();

    std::string file_;
    std::vector<std::string> paths_;
    std::string error_;
};

} // namespace quorvel
