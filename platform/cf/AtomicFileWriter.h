#pragma once

#include <string>

namespace quorvel {

// Writes a file the user names so that what was there stays whole until the new
// contents are: they go to a temporary file beside the destination, which replaces it
// only once written and flushed to disk.
//
// - The temporary file is created exclusively (O_EXCL, O_NOFOLLOW) under a name no one
//   can guess ("NAME.tmp-" and twelve random letters), with the permissions the umask
//   gives a new file, so a link planted in the folder is never followed.
// - It is held with an exclusive lock while it is written: removeLeftovers() tells a
//   write in progress from one whose process died.
// - commit() syncs the file, renames it over the destination and syncs the folder, so
//   after a crash the destination is the old file or the new one, never a part.
// - A destination that is a character device or a named pipe (/dev/null, a FIFO a
//   reader waits on) is written straight into: that is what naming one means, and a
//   rename would replace the device itself. Any other kind of file that is not a
//   regular one (a folder, a socket, a block device) is refused.
//
// Errors name the destination and the system's reason ("No space left on device").
// Control-thread work: it writes to disk.
class AtomicFileWriter {
public:
    AtomicFileWriter() = default;
    ~AtomicFileWriter();  // CT: abandons an uncommitted write
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // "" when `path` can be written as above, or why not ("it is a folder; name a
    // file"). Makes nothing.                                                     // CT
    static std::string checkDestination(const std::string& path);

    // Creates the temporary file, or opens the device or pipe.                  // CT
    bool open(const std::string& path);
    // The descriptor to write to; -1 before open() and after commit() or abandon().
    int descriptor() const { return fd_; }                                      // CT
    // Writes all of `bytes`, retrying short writes.                             // CT
    bool write(const void* bytes, std::size_t length);
    // Syncs, closes and moves the file into place.                              // CT
    bool commit();
    // Closes and removes the temporary file; the destination stays as it was.   // CT
    void abandon();

    bool writesStraightThrough() const { return straight_; }                    // CT
    // The temporary file's path; empty when writing straight through.           // CT
    const std::string& temporaryPath() const { return temporaryPath_; }
    // "Could not write 'PATH': REASON".                                         // CT
    const std::string& error() const { return error_; }
    // REASON alone.                                                             // CT
    const std::string& reason() const { return reason_; }

    // Removes the temporary files of `path` ("PATH.tmp-*") that no writer holds: what
    // a process killed between making one and renaming it left behind. Answers how
    // many were removed.                                                         // CT
    static int removeLeftovers(const std::string& path);

private:
    bool fail(const std::string& reason);

    int fd_ = -1;
    bool straight_ = false;
    std::string path_;
    std::string temporaryPath_;
    std::string error_;
    std::string reason_;
};

} // namespace quorvel
