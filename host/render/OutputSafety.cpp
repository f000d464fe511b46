#include "host/render/OutputSafety.h"

#include "platform/cf/AtomicFileWriter.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel {

namespace {

// A file as the system knows it. A file that does not exist yet is its folder's
// identity and its name there, so two spellings of one new file still match.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    std::string nameInFolder;

    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

std::optional<FileIdentity> identify(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0)
        return FileIdentity{st.st_dev, st.st_ino, {}};
    if (errno != ENOENT)
        return std::nullopt;
    const std::filesystem::path p(path);
    const std::string folder = p.has_parent_path() ? p.parent_path().string() : ".";
    if (::stat(folder.c_str(), &st) != 0)
        return std::nullopt;
    return FileIdentity{st.st_dev, st.st_ino, p.filename().string()};
}

struct NamedFile {
    const char* option;
    std::string path;
    std::optional<FileIdentity> identity;
};

NamedFile named(const char* option, const std::string& path)
{
    return {option, path, path.empty() ? std::nullopt : identify(path)};
}

std::string describe(const NamedFile& f) { return std::string(f.option) + " '" + f.path + "'"; }

} // namespace

std::string findOutputClash(const RenderOptions& options)
{
    const NamedFile inputs[] = {named("--sample", options.samplePath), named("--state", options.statePath),
                                named("--midi", options.midiPath)};
    const NamedFile outputs[] = {named("--out", options.outPath), named("--save-state", options.saveStatePath)};
    for (const NamedFile& out : outputs) {
        if (!out.identity)
            continue;
        for (const NamedFile& in : inputs)
            if (in.identity && *in.identity == *out.identity)
                return describe(out) + " is the same file as " + describe(in) +
                       "; writing it would replace what it was made from: choose another output";
    }
    if (outputs[0].identity && outputs[1].identity && *outputs[0].identity == *outputs[1].identity)
        return describe(outputs[1]) + " is the same file as " + describe(outputs[0]) +
               "; one would overwrite the other: choose two different files";
    return {};
}

std::string checkStateFolderWritable(const std::string& path)
{
    if (const std::string refused = AtomicFileWriter::checkDestination(path); !refused.empty())
        return "--save-state: Could not write '" + path + "': " + refused;
    // A device or a pipe is written straight into, not replaced: nothing to probe.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)))
        return {};
    // The state is written beside its destination and renamed; a probe made the same
    // way tells now what the end of the render would find.
    const std::string probe = path + ".probe-" + std::to_string(::getpid());
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return "--save-state: Could not write '" + path + "': " + std::strerror(errno);
    ::close(fd);
    ::unlink(probe.c_str());
    return {};
}

} // namespace quorvel
