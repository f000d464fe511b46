// Writing files the user names: what was there survives until the new contents are
// whole, no planted link is followed, a device or a pipe is written into and never
// replaced, and what a killed writer left behind is cleaned without touching a write
// in progress.

#include "platform/cf/AtomicFileWriter.h"

#include "ScratchFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

namespace {

using quorvel::AtomicFileWriter;
using quorvel::test::ScratchFolder;
using ::testing::HasSubstr;
using ::testing::StartsWith;
namespace fs = std::filesystem;

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::set<std::string> namesIn(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

bool writeWhole(AtomicFileWriter& file, const std::string& path, const std::string& text)
{
    return file.open(path) && file.write(text.data(), text.size()) && file.commit();
}

TEST(AtomicFileWriter, ReplacesTheFileOnlyWhenTheNewContentsAreWholeAndTheUmaskGivesTheMode)
{
    ScratchFolder dir;
    const std::string path = dir.write("state.plist", "the user's state");
    const mode_t previousMask = ::umask(027);
    AtomicFileWriter file;
    ASSERT_TRUE(file.open(path)) << file.error();
    ASSERT_TRUE(file.write("new", 3));
    EXPECT_EQ(readAll(path), "the user's state") << "untouched until commit";
    const std::string temporary = file.temporaryPath();
    EXPECT_THAT(temporary, StartsWith(path + ".tmp-"));
    ASSERT_TRUE(file.commit()) << file.error();
    ::umask(previousMask);
    EXPECT_EQ(readAll(path), "new");
    EXPECT_FALSE(fs::exists(temporary));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    // Abandoned: the file as it was, nothing left beside it.
    AtomicFileWriter abandoned;
    ASSERT_TRUE(abandoned.open(path));
    ASSERT_TRUE(abandoned.write("half", 4));
    abandoned.abandon();
    EXPECT_EQ(readAll(path), "new");
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"state.plist"});
}

// The temporary name cannot be guessed, and a link planted under the name earlier
// versions used (PATH.tmp-PID) leads nowhere: the file it points at is left alone.
TEST(AtomicFileWriter, TemporaryNamesAreUnpredictableAndAPlantedLinkIsNotFollowed)
{
    ScratchFolder dir;
    const std::string victim = dir.write("victim.txt", "someone else's file");
    const std::string path = (dir.path() / "state.plist").string();
    const std::string planted = path + ".tmp-" + std::to_string(::getpid());
    ASSERT_EQ(::symlink(victim.c_str(), planted.c_str()), 0);

    std::set<std::string> temporaries;
    for (int i = 0; i < 20; ++i) {
        AtomicFileWriter file;
        ASSERT_TRUE(file.open(path)) << file.error();
        const std::string name = fs::path(file.temporaryPath()).filename().string();
        EXPECT_EQ(name.size(), std::string("state.plist.tmp-").size() + 12) << name;
        temporaries.insert(name);
        ASSERT_TRUE(file.write("x", 1));
        ASSERT_TRUE(file.commit());
    }
    EXPECT_EQ(temporaries.size(), 20u) << "a new name every time";
    EXPECT_EQ(readAll(victim), "someone else's file");
    EXPECT_TRUE(fs::is_symlink(planted));
}

// /dev/null is written into, never renamed over (as root that would replace the
// device for the whole machine); a named pipe reaches its reader.
TEST(AtomicFileWriter, ADeviceOrAPipeIsWrittenStraightIntoAndStaysWhatItWas)
{
    AtomicFileWriter null;
    ASSERT_TRUE(writeWhole(null, "/dev/null", "discarded")) << null.error();
    struct stat st {};
    ASSERT_EQ(::stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));

    ScratchFolder dir;
    const std::string pipe = (dir.path() / "pipe").string();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    AtomicFileWriter unread;
    EXPECT_FALSE(unread.open(pipe));
    EXPECT_EQ(unread.error(), "Could not write '" + pipe + "': it is a named pipe that no program reads from");

    const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    AtomicFileWriter file;
    ASSERT_TRUE(file.open(pipe)) << file.error();
    EXPECT_TRUE(file.writesStraightThrough());
    EXPECT_TRUE(file.temporaryPath().empty());
    ASSERT_TRUE(file.write("through the pipe", 16));
    ASSERT_TRUE(file.commit()) << file.error();
    char got[32] = {};
    EXPECT_EQ(::read(reader, got, sizeof got), 16);
    EXPECT_STREQ(got, "through the pipe");
    ::close(reader);
    ASSERT_EQ(::stat(pipe.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"pipe"});
}

TEST(AtomicFileWriter, OtherSpecialFilesAndFoldersAreRefusedWithTheReason)
{
    ScratchFolder dir;
    const std::string socketPath = (dir.path() / "socket").string();
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(s, 0);
    // Bound by a name relative to the folder: a socket's path has room for 107 bytes only.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, "socket");
    const fs::path before = fs::current_path();
    fs::current_path(dir.path());
    const int bound = ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    fs::current_path(before);
    ASSERT_EQ(bound, 0);

    struct Case {
        std::string path, reason;
    };
    for (const Case& c : {Case{socketPath, "it is neither a file, a character device nor a named pipe; name a file"},
                          Case{dir.path().string(), "it is a folder; name a file"},
                          Case{(dir.path() / "no" / "state.plist").string(), "No such file or directory"}}) {
        AtomicFileWriter file;
        EXPECT_FALSE(file.open(c.path));
        EXPECT_EQ(file.error(), "Could not write '" + c.path + "': " + c.reason);
        EXPECT_EQ(file.reason(), c.reason);
    }
    ::close(s);
    struct stat st {};
    ASSERT_EQ(::stat(socketPath.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
}

// A process killed between making its temporary file and renaming it leaves the file
// behind: removeLeftovers takes it away, but not a write that is still going on, not
// a link, and nothing of another name.
TEST(AtomicFileWriter, LeftoversOfAKilledWriterAreRemovedAndAWriteInProgressIsNot)
{
    ScratchFolder dir;
    const std::string path = dir.write("last.plist", "the last state");
    dir.write("last.plist.tmp-4242", "left by a killed writer");
    dir.write("last.plist.tmp-Ab3dEf9hIjKl", "left by another");
    dir.write("recent.plist.tmp-1", "another file's");
    const std::string victim = dir.write("victim.txt", "not ours");
    ASSERT_EQ(::symlink(victim.c_str(), (path + ".tmp-link").c_str()), 0);

    AtomicFileWriter inProgress;
    ASSERT_TRUE(inProgress.open(path));
    const std::string writing = fs::path(inProgress.temporaryPath()).filename().string();

    // The lock is the open file's: a second open, in this process too, cannot take it.
    EXPECT_EQ(AtomicFileWriter::removeLeftovers(path), 2);
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"last.plist", writing, "recent.plist.tmp-1", "victim.txt",
                                                          "last.plist.tmp-link"}));
    EXPECT_EQ(readAll(victim), "not ours");
    ASSERT_TRUE(inProgress.write("newer", 5));
    ASSERT_TRUE(inProgress.commit()) << inProgress.error();
    EXPECT_EQ(readAll(path), "newer");
}

} // namespace
