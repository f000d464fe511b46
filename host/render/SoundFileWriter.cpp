#include "host/render/SoundFileWriter.h"

#include <sndfile.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quorvel {

namespace {

std::string lowerExtension(const std::string& path)
{
    const auto slash = path.rfind('/');
    const auto dot = path.rfind('.');
    // A dot in a folder name does not count: in /takes.v2/loop the dot at 6 lies before the slash
    // at 9, so the result is empty.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return "";
    std::string ext = path.substr(dot);
    for (char& c : ext)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

} // namespace

int SoundFileWriter::formatForPath(const std::string& path)
{
    const std::string ext = lowerExtension(path);
    if (ext == ".wav")
        return SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    if (ext == ".flac")
        return SF_FORMAT_FLAC | SF_FORMAT_PCM_24;
    if (ext == ".aiff" || ext == ".aif")
        return SF_FORMAT_AIFF | SF_FORMAT_PCM_24;
    return 0;
}

SoundFileWriter::~SoundFileWriter() { abandon(); }

bool SoundFileWriter::fail(const std::string& what)
{
    // The message is a finished string by now, so closing the file next cannot take away text that
    // libsndfile supplied for it.
    error_ = what;
    abandon();
    return false;
}

bool SoundFileWriter::open(const std::string& path, int sampleRate)
{
    abandon();
    path_ = path;
    framesWritten_ = 0;
    const int format = formatForPath(path);
    if (format == 0)
        return fail("Could not write '" + path + "': unknown file type (use .wav, .flac or .aiff)");

    // Beside the destination, so that the final rename stays on one file system and
    // is atomic; or straight into a device or pipe the user named.
    if (!output_.open(path))
        return fail(output_.error());
    temporaryPath_ = output_.temporaryPath();
    const int fd = output_.descriptor();

    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = 2;
    info.format = format;
    // The descriptor stays the atomic writer's (close_desc false).
    file_ = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
    if (file_ == nullptr)
        return fail("Could not write '" + path + "': " + sf_strerror(nullptr));
    // Integer formats: a sample beyond full scale is clipped instead of wrapping round.
    sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    // The peak chunk carries the time of writing; without it the same render always
    // gives the same bytes.
    sf_command(file_, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    return true;
}

bool SoundFileWriter::write(const float* interleaved, std::size_t frames)
{
    if (file_ == nullptr)
        return false;
    const sf_count_t written = sf_writef_float(file_, interleaved, sf_count_t(frames));
    if (written != sf_count_t(frames))
        return fail("Could not write '" + path_ + "': " + sf_strerror(file_));
    framesWritten_ += frames;
    return true;
}

bool SoundFileWriter::commit()
{
    if (file_ == nullptr)
        return false;
    sf_write_sync(file_);
    const int closed = sf_close(file_);
    file_ = nullptr;
    if (closed != 0)
        return fail("Could not write '" + path_ + "': " + sf_error_number(closed));
    if (!output_.commit())
        return fail(output_.error());
    temporaryPath_.clear();
    return true;
}

void SoundFileWriter::abandon()
{
    if (file_ != nullptr) {
        sf_close(file_);
        file_ = nullptr;
    }
    output_.abandon();
    temporaryPath_.clear();
}

} // namespace quorvel
