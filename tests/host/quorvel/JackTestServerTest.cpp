// The servers and programs a test starts go with it, however it ends: a test process
// that aborts with a JACK server of its own running leaves no server behind, nor its
// entry in the machine's registry of servers (which holds eight: entries left by
// killed servers stop every later test from starting one).
#include "JackTestServer.h"

#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace quorvel::test {
namespace {

constexpr const char* kAbortWith = "QUORVEL_TEST_ABORT_WITH_SERVER";

// Gone, or dead and waiting for a parent that never reaps it.
bool processGone(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return true;
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

TEST(JackTestServer, GoesWithATestProcessThatAborts)
{
    if (const char* pidFile = std::getenv(kAbortWith)) {
        // The test process that aborts: its server up, its id told, then abort().
        const std::filesystem::path folder = std::filesystem::path(pidFile).parent_path();
        JackTestServer server(folder.string());
        if (!server.ready())
            std::_Exit(3);
        std::ifstream self("/proc/self/task/" + std::to_string(getpid()) + "/children");
        std::string serverPid;
        self >> serverPid;
        std::ofstream(pidFile) << serverPid << " " << server.name() << "\n";
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        std::abort();
    }

    const ScratchFolder scratch;
    const std::string pidFile = scratch.file("server.pid");
    char self[PATH_MAX] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    ChildProcess aborting(self, {"--gtest_filter=JackTestServer.GoesWithATestProcessThatAborts"},
                          {{kAbortWith, pidFile}}, scratch.path().string());
    ASSERT_TRUE(aborting.started());
    EXPECT_EQ(aborting.wait(60.0), -1) << "it aborted\n" << aborting.err();
    pid_t server = 0;
    std::string name;
    std::ifstream(pidFile) >> server >> name;
    ASSERT_GT(server, 0) << "the aborting test's server came up\n" << aborting.err();
    EXPECT_TRUE(waitFor([&] { return processGone(server); }, 20.0)) << "the server " << server << " outlived its test";
    std::ifstream registry("/dev/shm/jack-shm-registry", std::ios::binary);
    const std::string entries((std::istreambuf_iterator<char>(registry)), std::istreambuf_iterator<char>());
    EXPECT_EQ(entries.find(":" + name + ":"), std::string::npos) << "the server left its entry in JACK's registry";
}

} // namespace
} // namespace quorvel::test
