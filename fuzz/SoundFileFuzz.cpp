// A sound file from arbitrary bytes, decoded as a user's file is (through a path, here
// a memory file's), at the file's rate and converted: no crash, no leak, no buffer the
// real data does not back, and every sample finite.

#include "audiofile/DecodedAudio.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

// libsndfile 1.2.0 leaks the Vorbis header block of an Ogg file it refuses (its open
// fails before it clears it): nothing of ours is open at that point, and nothing can
// free it from outside. Only that block is excused; a file of ours left open would
// still show as the leak of libsndfile's own handle.
extern "C" const char* __lsan_default_suppressions() { return "leak:vorbis_info_init\n"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace quorvel;
    if (size < 1)
        return 0;
    const int fd = ::memfd_create("fuzz-sound", MFD_CLOEXEC);
    if (fd < 0 || ::write(fd, data + 1, size - 1) != ssize_t(size - 1))
        std::abort();
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    // Long decodes of tiny inputs (a few bytes can claim hours of silence) are cut.
    constexpr std::uint64_t kFrameLimit = 1u << 20;
    const double rate = (data[0] & 1) ? 48000.0 : 44100.0;
    const DecodedAudio decoded = decodeStereoFloat(path, rate, kFrameLimit);
    ::close(fd);
    // At most twice what arrived, or what the file's size made plausible up front (16
    // frames a byte at the file's rate, at least 65536 frames).
    const double ratio = decoded.fileSampleRate > 0.0 ? rate / decoded.fileSampleRate : 1.0;
    const double plausible = std::max(65536.0, 16.0 * double(size) * ratio + 2.0);
    if (double(decoded.samples.capacity()) > 2.0 * std::max(2.0 * double(decoded.samples.size()), 2.0 * plausible))
        std::abort();
    for (float v : decoded.samples)
        if (!std::isfinite(v))
            std::abort();
    return 0;
}
