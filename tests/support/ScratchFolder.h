#pragma once

// The folder a test writes its files into. Each test has its own, named after it, in the
// build tree: <build>/tests/scratch/<Suite>.<Test>. ctest runs every test case as a
// process of its own, many at once, so no two cases may ever write to the same path;
// naming the folder after the case makes that so without any care in the test.
//
// A folder is made empty when it is made, so nothing of an earlier run is mistaken for
// this one's. It is removed again when the test passed and kept when it failed, to be
// looked at.

#include <filesystem>
#include <string>
#include <string_view>

namespace quorvel::test {

class ScratchFolder {
public:
    // The running test's folder. Only inside a test (its fixture's constructor, SetUp or
    // body): a suite's set-up runs in every process that runs one of its cases, and
    // would share its folder between them.
    ScratchFolder();
    // A second folder of the running test, <Suite>.<Test>@<part>, for a helper that
    // needs one apart from the files the test looks at (a program's captured output).
    explicit ScratchFolder(std::string_view part);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // The path of `relative` inside the folder; makes nothing, so a test can name a
    // file or folder that must not exist.
    std::string file(std::string_view relative) const;
    // Writes `bytes` to `relative` (making the folders on its way) and answers its path.
    std::string write(std::string_view relative, std::string_view bytes) const;

    // The running test's folder, for tests that only need its name: the folder in
    // which ScratchFolder() would be made. Environment: QUORVEL_TEST_VARIANT, when set,
    // is added to the name, for a case that ctest runs twice under different settings,
    // and so is QUORVEL_RENDER_WORKERS as the process started with it, the switch of
    // such a pair (a test may unset it to set the worker count itself).
    static std::filesystem::path folderOfRunningTest();

private:
    std::filesystem::path path_;
};

} // namespace quorvel::test
