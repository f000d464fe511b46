#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

namespace quorvel::test {

namespace fs = std::filesystem;

namespace {

// Test names carry '/' (value-parameterised cases: "Prefix/Suite", "Case/Name") and
// whatever a parameter's name holds; a folder name gets letters, digits, '.', '-', '_'.
std::string folderName(std::string_view name)
{
    std::string out;
    out.reserve(name.size());
    for (char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                           c == '-' || c == '_';
        out += plain ? c : (c == '/' ? '-' : '_');
    }
    return out;
}

void makeEmpty(const fs::path& dir)
{
    std::error_code error;
    fs::remove_all(dir, error);
    if (error)
        throw std::runtime_error("cannot empty the scratch folder " + dir.string() + ": " + error.message());
    fs::create_directories(dir, error);
    if (error)
        throw std::runtime_error("cannot make the scratch folder " + dir.string() + ": " + error.message());
}

// The worker switch as the test process was started with it: tests that set the
// worker count themselves unset it, and their folders must still differ from those of
// the other registration running beside them.
const std::string kWorkersAtStart = [] {
    const char* workers = std::getenv("QUORVEL_RENDER_WORKERS");
    return std::string(workers != nullptr ? workers : "");
}();

} // namespace

fs::path ScratchFolder::folderOfRunningTest()
{
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (test == nullptr)
        throw std::logic_error("a scratch folder belongs to a test: make it in the test, its fixture or SetUp, "
                               "not in a suite's set-up, which every process of the suite runs");
    std::string name = std::string(test->test_suite_name()) + "." + test->name();
    if (const char* variant = std::getenv("QUORVEL_TEST_VARIANT"); variant != nullptr && *variant != '\0')
        name += std::string("-") + variant;
    // The cases registered with and without the instrument's worker threads.
    if (!kWorkersAtStart.empty())
        name += "-workers" + kWorkersAtStart;
    return fs::path(QUORVEL_TEST_SCRATCH_ROOT) / folderName(name);
}

ScratchFolder::ScratchFolder() : path_(folderOfRunningTest()) { makeEmpty(path_); }

ScratchFolder::ScratchFolder(std::string_view part)
    : path_(folderOfRunningTest().string() + "@" + folderName(part))
{
    makeEmpty(path_);
}

ScratchFolder::~ScratchFolder()
{
    if (::testing::Test::HasFailure())
        return;
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

std::string ScratchFolder::file(std::string_view relative) const { return (path_ / relative).string(); }

std::string ScratchFolder::write(std::string_view relative, std::string_view bytes) const
{
    const fs::path file = path_ / relative;
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    if (!out.flush())
        throw std::runtime_error("cannot write the scratch file " + file.string());
    return file.string();
}

} // namespace quorvel::test
