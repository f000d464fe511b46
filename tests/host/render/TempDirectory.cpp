/*
 * Creates a uniquely named directory under the system's temporary folder and deletes it with its
 * contents when the object is destroyed.
 */
#include "TempDirectory.h"

#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace quorvel::test {

TempDirectory::TempDirectory()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-render-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs a writable, null-terminated buffer.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    dir_ = name.data();
}

TempDirectory::~TempDirectory()
{
    // With an error code, a failed removal does not throw out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

} // namespace quorvel::test
