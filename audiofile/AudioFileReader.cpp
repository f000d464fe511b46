#include "audiofile/AudioFileReader.h"

#include "audiofile/SampleMemory.h"

#include <sndfile.h>
#include <soxr.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel {

namespace {

// Frames per block read from the file and handed to the converter.
constexpr std::size_t kBlockFrames = 4096;
// Output frames per converter call; the loop around it copes with any ratio.
constexpr std::size_t kConvertedBlockFrames = 8192;
// The header's frame count is trusted for the first allocation only as far as the
// file's size makes it plausible: real files, even low-rate Opus, stay below this many
// frames per byte; a header claiming more (a damaged or truncated file) gets a buffer
// that grows as frames actually arrive.
constexpr std::uint64_t kPlausibleFramesPerByte = 16;
constexpr std::uint64_t kSmallestFirstAllocation = 65536;

bool sameRate(double fileRate, double targetRate) { return fileRate == targetRate; }

// libsndfile's texts end with a full stop; ours add their own.
std::string withoutFullStop(const char* text)
{
    std::string s = text ? text : "";
    while (!s.empty() && (s.back() == '.' || s.back() == ' '))
        s.pop_back();
    return s;
}

std::string formatRate(double rate)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.10g", rate);
    return buf;
}

// Frames the converter delivers for `frames` input frames: it rounds the exact length.
std::uint64_t convertedLength(std::uint64_t frames, double fileRate, double targetRate)
{
    if (sameRate(fileRate, targetRate))
        return frames;
    return static_cast<std::uint64_t>(std::llround(static_cast<double>(frames) * targetRate / fileRate));
}

} // namespace

// Where decoded frames go: a fixed destination, or a vector that grows as frames
// arrive, up to a limit.
struct AudioFileReader::Sink {
    float* data = nullptr;
    std::uint64_t capacity = 0;
    std::uint64_t size = 0;
    std::vector<float>* growable = nullptr;
    std::uint64_t promised = 0;  // what the header leads us to expect
    std::uint64_t limit = 0;

    // Appends what fits; false when frames had to be dropped.
    bool write(const float* frames, std::uint64_t count)
    {
        if (growable == nullptr) {
            const std::uint64_t fit = std::min(count, capacity - size);
            std::copy(frames, frames + fit * 2, data + size * 2);
            size += fit;
            return fit == count;
        }
        const std::uint64_t fit = std::min(count, limit - size);
        if (size + fit > capacity) {
            capacity = nextCapacity(size + fit);
            growable->reserve(capacity * 2);
        }
        growable->insert(growable->end(), frames, frames + fit * 2);
        size += fit;
        return fit == count;
    }

    // Doubling keeps the room at most twice what has really arrived; an honest header
    // that was only trusted in part still ends in a buffer of exactly its length.
    std::uint64_t nextCapacity(std::uint64_t needed) const
    {
        std::uint64_t next = std::max(needed, capacity * 2);
        if (promised >= needed)
            next = std::min(next, promised);
        return std::min(next, limit);
    }
};

AudioFileReader::~AudioFileReader() { close(); }

void AudioFileReader::close()
{
    if (file_)
        sf_close(file_);
    if (fd_ >= 0)
        ::close(fd_);
    file_ = nullptr;
    fd_ = -1;
    atStart_ = true;
    sampleRate_ = 0.0;
    frameCount_ = 0;
    channels_ = 0;
    fileBytes_ = 0;
}

AudioFileStatus AudioFileReader::fail(AudioFileStatus status, const std::string& verb,
                                      const std::string& reason)
{
    message_ = "Could not " + verb + " '" + path_ + "': " + reason + ".";
    return status;
}

AudioFileStatus AudioFileReader::open(const std::string& path)
{
    close();
    path_ = path;
    message_.clear();

    // Non-blocking so that a named pipe at the path cannot hang the open; it is
    // refused below as not a regular file.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        int err = errno;
        if (err == ENOENT || err == ENOTDIR)
            return fail(AudioFileStatus::missing, "open", "no such file (check the path)");
        if (err == EACCES || err == EPERM)
            return fail(AudioFileStatus::unreadable, "open", "permission denied (check the file's read permission)");
        return fail(AudioFileStatus::unreadable, "open", std::strerror(err));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        bool folder = S_ISDIR(st.st_mode);
        ::close(fd);
        return fail(AudioFileStatus::unreadable, "open",
                    folder ? "it is a folder, not a sound file" : "not a regular file");
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    fileBytes_ = static_cast<std::uint64_t>(st.st_size);

    // The descriptor stays ours (close_desc false), so it is closed exactly once
    // whether libsndfile accepts the file or not.
    SF_INFO info {};
    SNDFILE* file = sf_open_fd(fd, SFM_READ, &info, SF_FALSE);
    if (!file) {
        int code = sf_error(nullptr);
        std::string detail = withoutFullStop(sf_strerror(nullptr));
        ::close(fd);
        if (code == SF_ERR_UNRECOGNISED_FORMAT)
            return fail(AudioFileStatus::notSoundFile, "open",
                        "not a sound file (WAV, AIFF, FLAC, Ogg Vorbis, Opus or MP3 expected)");
        if (code == SF_ERR_SYSTEM)
            return fail(AudioFileStatus::unreadable, "open", "read error (" + detail + ")");
        return fail(AudioFileStatus::notSoundFile, "open",
                    "damaged or unsupported sound file (" + detail + ")");
    }
    file_ = file;
    fd_ = fd;

    if (info.samplerate <= 0) {
        close();
        return fail(AudioFileStatus::zeroSampleRate, "open",
                    "the file declares a sample rate of 0, so its time scale is unknown");
    }
    if (info.channels <= 0 || info.frames < 0) {
        close();
        return fail(AudioFileStatus::notSoundFile, "open",
                    "damaged sound file (no channels or no length in its header)");
    }

    // Float data must pass unchanged: no clipping to +-1 on the way out, and integer
    // data normalised to +-1. These are libsndfile's defaults; they are set so that a
    // changed default cannot alter the bits.
    sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_FALSE);
    sf_command(file_, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);

    sampleRate_ = info.samplerate;
    frameCount_ = static_cast<std::uint64_t>(info.frames);
    channels_ = info.channels;
    atStart_ = true;
    return AudioFileStatus::ok;
}

std::uint64_t AudioFileReader::stereoFrameCapacity(double targetRate) const
{
    if (!isOpen() || !(targetRate > 0.0) || !std::isfinite(targetRate))
        return 0;
    if (sameRate(sampleRate_, targetRate))
        return frameCount_;
    double exact = static_cast<double>(frameCount_) * targetRate / sampleRate_;
    if (exact >= 1.8e19)
        return UINT64_MAX;
    return static_cast<std::uint64_t>(std::ceil(exact)) + 1;
}

bool AudioFileReader::rewind()
{
    if (atStart_)
        return true;
    if (sf_seek(file_, 0, SEEK_SET) != 0)
        return false;
    atStart_ = true;
    return true;
}

AudioFileStatus AudioFileReader::readStereoFloat(double targetRate, float* dest,
                                                 std::uint64_t capacityFrames,
                                                 std::uint64_t& framesDelivered)
{
    Sink sink;
    sink.data = dest;
    sink.capacity = dest ? capacityFrames : 0;
    AudioFileStatus status = decode(targetRate, sink);
    framesDelivered = sink.size;
    return status;
}

AudioFileStatus AudioFileReader::readStereoFloat(double targetRate, std::vector<float>& out,
                                                 std::uint64_t frameLimit)
{
    std::vector<float>().swap(out);
    if (!isOpen())
        return fail(AudioFileStatus::notOpen, "decode", "no file is open");
    if (!(targetRate > 0.0) || !std::isfinite(targetRate))
        return fail(AudioFileStatus::badTargetRate, "decode",
                    "the requested sample rate " + formatRate(targetRate) + " Hz is not a positive number");

    std::uint64_t expected = convertedLength(frameCount_, sampleRate_, targetRate);
    if (expected > frameLimit)
        return fail(AudioFileStatus::tooLong, "open",
                    "too long: " + std::to_string(expected) + " frames at " + formatRate(targetRate) + " Hz (" +
                        secondsText(expected, targetRate) + "), at most " + std::to_string(frameLimit) +
                        " frames (" + secondsText(frameLimit, targetRate) + ") fit");

    // The header is trusted as far as the file's size backs it; below a floor of
    // output frames it costs nothing to trust it all.
    const std::uint64_t plausibleFileFrames =
        std::min(frameCount_, std::min(fileBytes_, UINT64_MAX / kPlausibleFramesPerByte) * kPlausibleFramesPerByte);
    const std::uint64_t plausibleFrames = sameRate(sampleRate_, targetRate)
                                              ? plausibleFileFrames
                                              : convertedLength(plausibleFileFrames, sampleRate_, targetRate) + 1;

    Sink sink;
    sink.growable = &out;
    sink.limit = frameLimit;
    sink.promised = std::min(stereoFrameCapacity(targetRate), frameLimit);
    sink.capacity = std::min(sink.promised, std::max(kSmallestFirstAllocation, plausibleFrames));
    AudioFileStatus status;
    try {
        out.reserve(sink.capacity * 2);
        status = decode(targetRate, sink);
    } catch (const std::bad_alloc&) {
        std::vector<float>().swap(out);
        return fail(AudioFileStatus::outOfMemory, "decode",
                    "not enough memory for " + std::to_string(sink.capacity) + " stereo frames");
    }
    return status;
}

AudioFileStatus AudioFileReader::decode(double targetRate, Sink& sink)
{
    if (!isOpen())
        return fail(AudioFileStatus::notOpen, "decode", "no file is open");
    if (!(targetRate > 0.0) || !std::isfinite(targetRate))
        return fail(AudioFileStatus::badTargetRate, "decode",
                    "the requested sample rate " + formatRate(targetRate) + " Hz is not a positive number");
    if (!rewind())
        return fail(AudioFileStatus::decodeFailed, "decode", "the file cannot be read a second time (no seeking)");
    message_.clear();
    nonFiniteReplaced_ = 0;
    // A NaN or an infinity in a float file would spread through every conversion and
    // every grain that reads it.
    auto finiteOrZero = [this](float value) {
        if (std::isfinite(value))
            return value;
        ++nonFiniteReplaced_;
        return 0.0f;
    };

    const auto channels = static_cast<std::size_t>(channels_);
    const bool convert = !sameRate(sampleRate_, targetRate);
    std::vector<float> fileBlock(kBlockFrames * channels);
    std::vector<float> stereoBlock(kBlockFrames * 2);
    std::vector<float> convertedBlock(convert ? kConvertedBlockFrames * 2 : 0);

    soxr_t resampler = nullptr;
    if (convert) {
        soxr_error_t error = nullptr;
        soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        resampler = soxr_create(sampleRate_, targetRate, 2, &error, &io, &quality, nullptr);
        if (error || !resampler) {
            soxr_delete(resampler);
            return fail(AudioFileStatus::decodeFailed, "decode",
                        "cannot convert from " + formatRate(sampleRate_) + " Hz to " + formatRate(targetRate) +
                            " Hz (" + soxr_strerror(error) + ")");
        }
    }

    // Runs the converter over `frames` input frames (nullptr: end of input, drain it).
    // False when the destination is full or the converter failed.
    std::string convertError;
    auto pushConverted = [&](const float* in, std::size_t frames) {
        std::size_t used = 0;
        for (;;) {
            std::size_t inDone = 0;
            std::size_t outDone = 0;
            soxr_error_t error = soxr_process(resampler, in ? in + used * 2 : nullptr, in ? frames - used : 0,
                                              &inDone, convertedBlock.data(), kConvertedBlockFrames, &outDone);
            if (error) {
                convertError = error;
                return false;
            }
            used += inDone;
            // Finite samples near the largest float can overflow in the filter.
            for (std::size_t i = 0; i < outDone * 2; ++i)
                convertedBlock[i] = finiteOrZero(convertedBlock[i]);
            if (!sink.write(convertedBlock.data(), outDone))
                return false;
            bool inputLeft = in && used < frames;
            if (!inputLeft && outDone < kConvertedBlockFrames)
                return true;
        }
    };

    AudioFileStatus status = AudioFileStatus::ok;
    bool full = false;
    for (;;) {
        sf_count_t got = sf_readf_float(file_, fileBlock.data(), static_cast<sf_count_t>(kBlockFrames));
        atStart_ = false;
        if (got <= 0) {
            if (sf_error(file_) != SF_ERR_NO_ERROR) {
                status = fail(AudioFileStatus::decodeFailed, "decode",
                              "read error after " + std::to_string(sink.size) + " frames (" +
                                  withoutFullStop(sf_strerror(file_)) + ")");
            }
            break;
        }
        const auto frames = static_cast<std::size_t>(got);
        for (std::size_t i = 0; i < frames; ++i) {
            const float* src = fileBlock.data() + i * channels;
            const float left = finiteOrZero(src[0]);
            stereoBlock[2 * i] = left;
            stereoBlock[2 * i + 1] = channels > 1 ? finiteOrZero(src[1]) : left;
        }
        bool ok = convert ? pushConverted(stereoBlock.data(), frames) : sink.write(stereoBlock.data(), frames);
        if (!ok) {
            full = convertError.empty();
            break;
        }
    }
    if (convert && status == AudioFileStatus::ok && !full && convertError.empty())
        full = !pushConverted(nullptr, 0) && convertError.empty();
    soxr_delete(resampler);

    if (nonFiniteReplaced_ > 0)
        std::fprintf(stderr, "Warning: '%s' holds %llu samples that are not finite numbers (NaN or infinity, or "
                             "too large to convert to the requested rate); they were replaced by 0.\n",
                     path_.c_str(), static_cast<unsigned long long>(nonFiniteReplaced_));
    if (!convertError.empty())
        return fail(AudioFileStatus::decodeFailed, "decode", "sample-rate conversion failed (" + convertError + ")");
    if (full)
        return fail(AudioFileStatus::tooLong, "decode",
                    "too long: more than " + std::to_string(sink.capacity) + " frames at " + formatRate(targetRate) +
                        " Hz do not fit");
    return status;
}

} // namespace quorvel
