// The files the standalone keeps between runs, from arbitrary bytes: the recent-states
// list (recent.plist) and the last state (last.plist), read as the standalone reads
// them at start, then written and read again through the safe write. Nothing may crash,
// leak or hang; what is written must read back.

#include "fuzz/FuzzInput.h"
#include "fuzz/FuzzInstrument.h"
#include "host/quorvel/RecentStates.h"
#include "platform/cf/AtomicFileWriter.h"
#include "platform/cf/PropertyList.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

[[noreturn]] void die(const char* what)
{
    std::fprintf(stderr, "fuzz_standalone_files: %s\n", what);
    std::abort();
}

// One folder for the run, as the standalone has one state folder. Its name lives in a
// fixed array, not a string, so that the exit handler that removes the folder can
// still read it after the program's static objects are gone.
char gFolder[4096];

const std::string& folder()
{
    static const std::string path = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-fuzz-files-XXXXXX").string();
        if (pattern.size() >= sizeof gFolder || ::mkdtemp(pattern.data()) == nullptr)
            die("cannot make a folder");
        std::memcpy(gFolder, pattern.c_str(), pattern.size() + 1);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(std::filesystem::path(gFolder), ec);
        });
        return pattern;
    }();
    return path;
}

void writeBytes(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

void recentStates(const std::uint8_t* data, std::size_t size)
{
    using namespace quorvel;
    const std::string file = folder() + "/recent.plist";
    writeBytes(file, data, size);
    RecentStates recent(file);
    recent.load();
    if (recent.paths().size() > RecentStates::kLimit)
        die("more recent states than the limit");
    if (!recent.add("/states/new.plist"))
        die(recent.error().c_str());
    RecentStates again(file);
    again.load();
    if (again.paths() != recent.paths())
        die("the recent states written do not read back");
}

void lastState(const std::uint8_t* data, std::size_t size)
{
    using namespace quorvel;
    const std::string file = folder() + "/last.plist";
    writeBytes(file, data, size);
    std::string error;
    CFPropertyListRef state = PropertyList::readFile(file, &error);
    if (state == nullptr)
        return;
    fuzz::FuzzInstrument& instrument = fuzz::FuzzInstrument::prepared();
    AudioUnitSetProperty(instrument.unit(), kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state,
                         sizeof state);
    CFRelease(state);
    instrument.render(64);

    CFPropertyListRef saved = nullptr;
    UInt32 bytes = sizeof saved;
    if (AudioUnitGetProperty(instrument.unit(), kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &saved,
                             &bytes) != noErr ||
        saved == nullptr)
        die("the instrument gave no state");
    if (!PropertyList::writeFile(file, saved, &error))
        die(error.c_str());
    CFRelease(saved);
    CFPropertyListRef back = PropertyList::readFile(file, &error);
    if (back == nullptr)
        die("the state written does not read back");
    CFRelease(back);
    if (AtomicFileWriter::removeLeftovers(file) != 0)
        die("a write left its temporary file");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    if (data[0] & 1)
        recentStates(data + 1, size - 1);
    else
        lastState(data + 1, size - 1);
    return 0;
}
