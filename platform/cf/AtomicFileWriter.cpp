/*
 * Replaces a file in one step by writing a temporary neighbour and renaming it, or writes directly
 * into a device or pipe. A write goes through open(), any number of write() calls and then
 * commit(). The descriptor and the temporary path are the shared state: each is cleared as soon as
 * it is given up, so abandon() undoes just what is still pending. Errors inside these steps go
 * through fail(), which abandons the write, so later calls answer false until open() is called
 * again. removeLeftovers() works separately, using file locks to find what dead processes left.
 */
#include "platform/cf/AtomicFileWriter.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel {

namespace {

constexpr const char* kTemporaryInfix = ".tmp-";
// Only a name that is already taken uses up another attempt; other errors end open() at once.
constexpr int kNameAttempts = 64;

// "a/b.wav" gives "a", "b.wav" gives "." and "/b.wav" gives "/", where a plain cut at the slash
// would leave an empty path.
std::string folderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Twelve letters and digits from the kernel's random source: 62^12 names, so a name
// planted in advance is as good as never the one picked.
std::string randomLetters()
{
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char bytes[12];
    std::size_t got = 0;
    // The kernel may hand over fewer bytes than asked or be interrupted by a signal, so the loop
    // continues from what it already has.
    while (got < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += std::size_t(n);
    }
    std::string letters;
    // The array's size counts its closing null, hence the minus one: the remainder runs from 0 to
    // 61, and byte 65 picks index 3, 'd'.
    for (unsigned char b : bytes)
        letters += kAlphabet[b % (sizeof kAlphabet - 1)];
    return letters;
}

// Makes the rename itself last through a crash. Failure is not reported, since the destination has
// already been replaced by then.
void syncFolder(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

AtomicFileWriter::~AtomicFileWriter() { abandon(); }

bool AtomicFileWriter::fail(const std::string& reason)
{
    // The reason arrives as finished text, so the close and unlink in abandon() may change errno
    // without spoiling the message. The abandon leaves both texts in place for the caller to read.
    reason_ = reason;
    error_ = "Could not write '" + path_ + "': " + reason;
    abandon();
    return false;
}

std::string AtomicFileWriter::checkDestination(const std::string& path)
{
    // stat follows links, so a link to a device is judged as the device. A path that does not
    // exist yet is accepted.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return errno == ENOENT ? std::string() : std::string(std::strerror(errno));
    if (S_ISDIR(st.st_mode))
        return "it is a folder; name a file";
    if (S_ISREG(st.st_mode) || S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode))
        return {};
    return "it is neither a file, a character device nor a named pipe; name a file";
}

bool AtomicFileWriter::open(const std::string& path)
{
    // Reusing the writer drops an uncommitted earlier write together with its temporary file.
    abandon();
    path_ = path;
    error_.clear();
    reason_.clear();
    if (const std::string refused = checkDestination(path); !refused.empty())
        return fail(refused);

    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode))) {
        // Non-blocking, so that a pipe nobody reads from is an error and not a hang.
        fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd_ < 0)
            return fail(errno == ENXIO ? "it is a named pipe that no program reads from" : std::strerror(errno));
        ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
        // Only the open needed non-blocking mode; with it cleared, write() waits for a slow reader
        // instead of failing when the pipe is full.
        straight_ = true;
        return true;
    }

    straight_ = false;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        // Staying in the destination's folder keeps both names on one file system, which rename
        // requires.
        const std::string candidate = path + kTemporaryInfix + randomLetters();
        // 0666: the umask decides, as for any new file.
        fd_ = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            temporaryPath_ = candidate;
            ::flock(fd_, LOCK_EX);
            return true;
        }
        if (errno != EEXIST)
            return fail(std::strerror(errno));
    }
    return fail("no unused temporary name in its folder");
}

bool AtomicFileWriter::write(const void* bytes, std::size_t length)
{
    // Also the answer after an earlier failure, because fail() has closed the descriptor; the
    // first error text is kept.
    if (fd_ < 0)
        return false;
    const auto* p = static_cast<const char*>(bytes);
    while (length > 0) {
        const ssize_t n = ::write(fd_, p, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return fail(n < 0 ? std::strerror(errno) : "the system took no bytes");
        p += n;
        length -= std::size_t(n);
    }
    return true;
}

bool AtomicFileWriter::commit()
{
    if (fd_ < 0)
        return false;
    if (straight_) {
        const int closed = ::close(fd_);
        // Cleared before the result is checked, so that fail() cannot close the same number again,
        // which might by then belong to another file.
        fd_ = -1;
        if (closed != 0 && errno != EINTR)
            return fail(std::strerror(errno));
        return true;
    }
    // A delayed write error (a full disk, a network folder) shows at the sync or the
    // close; the destination is replaced only after both succeeded.
    if (::fsync(fd_) != 0)
        return fail(std::strerror(errno));
    const int closed = ::close(fd_);
    fd_ = -1;
    if (closed != 0 && errno != EINTR)
        return fail(std::strerror(errno));
    // If the rename fails, the temporary path is still set and fail() removes the file.
    if (::rename(temporaryPath_.c_str(), path_.c_str()) != 0)
        return fail(std::strerror(errno));
    // The temporary name no longer exists; forgetting it keeps the destructor from unlinking
    // whatever might later bear it.
    temporaryPath_.clear();
    syncFolder(folderOf(path_));
    return true;
}

// Can be called repeatedly. A device or pipe has no temporary path, so it is closed but never
// unlinked.
void AtomicFileWriter::abandon()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temporaryPath_.empty()) {
        ::unlink(temporaryPath_.c_str());
        temporaryPath_.clear();
    }
}

int AtomicFileWriter::removeLeftovers(const std::string& path)
{
    const std::string folder = folderOf(path);
    // For "/a/song.wav" this searches "/a" for names starting with "song.wav.tmp-".
    const std::string prefix = nameOf(path) + kTemporaryInfix;
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0)
        return 0;
    // On success the stream owns the descriptor, which stays usable for the calls below until
    // closedir closes it.
    DIR* entries = ::fdopendir(folderFd);
    if (entries == nullptr) {
        ::close(folderFd);
        return 0;
    }
    int removed = 0;
    while (const dirent* entry = ::readdir(entries)) {
        const std::string name = entry->d_name;
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        // Links are refused, and a pipe with a matching name cannot block the open.
        const int fd = ::openat(folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat held {};
        struct stat named {};
        // A writer holds its file locked until it is renamed; a lock taken here means
        // its process is gone. The name must still be that file when it is removed.
        if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::fstatat(folderFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == held.st_dev &&
            named.st_ino == held.st_ino && ::unlinkat(folderFd, name.c_str(), 0) == 0)
            ++removed;
        ::close(fd);
    }
    ::closedir(entries);
    return removed;
}

} // namespace quorvel
