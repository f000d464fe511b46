/*
 * Reads a Standard MIDI File into channel messages timed in seconds. readMidiFile loads a regular
 * file of limited size into memory and passes it to parseMidiFile, which runs parse and words a
 * refusal as an error text. parse checks the header and walks the chunks, while readTrack collects
 * events and tempo changes in ticks. Ticks become seconds only after the last track is read,
 * because a tempo found in one track applies to them all. The first refusal ends the work, and no
 * partial list of events is returned.
 */
#include "host/render/MidiFileReader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <tuple>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel {

namespace {

constexpr double kDefaultMicrosecondsPerQuarter = 500000.0;  // 120 bpm until a tempo event

// A refusal: what is wrong and the byte offset where it was found.
struct Refusal {
    std::size_t offset;
    std::string reason;
};

struct TempoChange {
    std::uint64_t tick;
    std::uint32_t microsecondsPerQuarter;
};

// The tick counts from the start of the track. Tick, track and number together are unique, which
// gives simultaneous events a fixed order.
struct FoundEvent {
    std::uint64_t tick;
    std::size_t track;
    std::size_t number;
    MidiMessage message;
};

// Reads bytes within [begin, end) of the file; every read is checked against `end`.
class ByteCursor {
public:
    ByteCursor(const std::uint8_t* file, std::size_t begin, std::size_t end) : file_(file), at_(begin), end_(end) {}

    std::size_t offset() const { return at_; }
    bool atEnd() const { return at_ >= end_; }
    // Cannot wrap as long as begin <= end, because at_ never moves past end_.
    std::size_t left() const { return end_ - at_; }

    bool byte(std::uint8_t& out)
    {
        if (at_ >= end_)
            return false;
        out = file_[at_++];
        return true;
    }
    bool skip(std::uint64_t count)
    {
        // Comparing with what is left, instead of adding count to at_ first, keeps a huge count
        // from overflowing.
        if (count > left())
            return false;
        at_ += std::size_t(count);
        return true;
    }
    // Not checked against the end: the bytes may be read only once skip() has shown that they
    // exist.
    const std::uint8_t* here() const { return file_ + at_; }

    // A variable-length quantity: at most four bytes of seven bits.
    bool variableLength(std::uint32_t& out)
    {
        out = 0;
        // The bytes 0x81 0x48 give (1 << 7) | 0x48 = 200. Four groups fill 28 bits at most, so out
        // cannot overflow.
        for (int i = 0; i < 4; ++i) {
            std::uint8_t b = 0;
            if (!byte(b))
                return false;
            out = (out << 7) | (b & 0x7Fu);
            if ((b & 0x80u) == 0)
                return true;
        }
        // The fourth byte still announced another one.
        return false;
    }

private:
    const std::uint8_t* file_;
    std::size_t at_;
    std::size_t end_;
};

// Most significant byte first, for up to four bytes that the caller has already checked to be
// there: 07 A1 20 gives 500000.
std::uint32_t bigEndian(const std::uint8_t* p, int bytes)
{
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | p[i];
    return v;
}

std::string hex(unsigned value)
{
    static const char digits[] = "0123456789ABCDEF";
    return std::string("0x") + digits[(value >> 4) & 0xF] + digits[value & 0xF];
}

int dataBytesOf(std::uint8_t status)
{
    // The low four bits are the channel. Program change (0xC0) and channel pressure (0xD0) carry
    // one data byte, the other channel messages two.
    const unsigned kind = status & 0xF0u;
    return (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
}

// One track chunk's events from `cursor` to its end.
bool readTrack(ByteCursor cursor, std::size_t track, std::vector<FoundEvent>& events,
               std::vector<TempoChange>& tempi, Refusal& refusal)
{
    std::uint64_t tick = 0;
    // 0 means no status yet; a real status byte is at least 0x80.
    std::uint8_t runningStatus = 0;
    std::size_t number = 0;
    // Answers false so that a failing check can return it directly. Tracks count from 1 in the
    // text.
    auto refuse = [&](std::size_t offset, std::string reason) {
        refusal = {offset, std::move(reason) + " in track " + std::to_string(track + 1)};
        return false;
    };
    while (!cursor.atEnd()) {
        const std::size_t eventStart = cursor.offset();
        std::uint32_t delta = 0;
        if (!cursor.variableLength(delta))
            return refuse(eventStart, "a delta time that is longer than four bytes or cut off by the track's end");
        // Added before the kind of event is known, so that the time in front of meta and
        // system-exclusive events also counts for the notes after them.
        tick += delta;

        const std::size_t statusOffset = cursor.offset();
        std::uint8_t first = 0;
        if (!cursor.byte(first))
            return refuse(statusOffset, "a delta time without an event after it");

        if (first == 0xFF) {  // meta event
            std::uint8_t type = 0;
            std::uint32_t length = 0;
            if (!cursor.byte(type) || !cursor.variableLength(length))
                return refuse(statusOffset, "a meta event cut off by the track's end");
            // Taken before skip() moves on, and read only after skip() has proved that the length
            // fits.
            const std::uint8_t* data = cursor.here();
            if (!cursor.skip(length))
                return refuse(statusOffset, "a meta event of " + std::to_string(length) +
                                                " bytes that runs past the track's end");
            // The format lets meta and system-exclusive events cancel running status,
            // but writers in the wild rely on it lasting across them; keeping it reads
            // their files and costs no safety (the next status byte replaces it).
            if (type == 0x2F)
                return true;  // end of track: whatever follows in the chunk is not events
            if (type == 0x51) {
                if (length != 3)
                    return refuse(statusOffset, "a tempo event of " + std::to_string(length) + " bytes (3 expected)");
                const std::uint32_t tempo = bigEndian(data, 3);
                // A zero tempo would put all ticks up to the next tempo change on the same second.
                if (tempo == 0)
                    return refuse(statusOffset, "a tempo of 0 microseconds per quarter note");
                tempi.push_back({tick, tempo});
            }
            continue;
        }
        // The payload is passed over, so only channel messages reach the list.
        if (first == 0xF0 || first == 0xF7) {  // system exclusive, or its escape / continuation
            std::uint32_t length = 0;
            if (!cursor.variableLength(length) || !cursor.skip(length))
                return refuse(statusOffset, "a system-exclusive event that runs past the track's end");
            continue;
        }
        if (first > 0xF0)
            return refuse(statusOffset, "status byte " + hex(first) + ", which a MIDI file cannot hold");

        std::uint8_t status = first;
        std::uint8_t data[2] = {0, 0};
        int have = 0;
        // Running status: a byte below 0x80 is already the first data byte of a message that
        // reuses the last status. After 90 3C 64, a delta time and then 40 64 mean 90 40 64.
        if (first < 0x80) {
            if (runningStatus == 0)
                return refuse(statusOffset, "data byte " + hex(first) + " without a status byte before it");
            status = runningStatus;
            data[have++] = first;
        }
        const int needed = dataBytesOf(status);
        for (; have < needed; ++have) {
            const std::size_t at = cursor.offset();
            if (!cursor.byte(data[have]))
                return refuse(statusOffset, "a channel message cut off by the track's end");
            // A set top bit marks a status byte, so the message before it is incomplete. The
            // refusal points at this byte, not at the start of the message.
            if (data[have] >= 0x80)
                return refuse(at, "byte " + hex(data[have]) + " where a data byte of the message at offset " +
                                      std::to_string(statusOffset) + " belongs");
        }
        runningStatus = status;
        events.push_back({tick, track, number++, MidiMessage{status, data[0], needed == 2 ? data[1] : std::uint8_t(0)}});
    }
    // A chunk that stops between two events is accepted even without an end-of-track event.
    return true;
}

// Seconds for every tick through the tempo map, or the SMPTE time base.
class TickClock {
public:
    TickClock(std::uint16_t division, std::vector<TempoChange> tempi) : tempi_(std::move(tempi))
    {
        // With the top bit set, the high byte is the negated frame rate and the low byte the ticks
        // per frame. 0xE728 is 25 frames of 40 ticks, so one tick lasts 1 ms. 29 stands for the
        // 30000/1001 drop-frame rate.
        if (division & 0x8000u) {
            const int framesPerSecond = -int(std::int8_t(division >> 8));
            const double fps = framesPerSecond == 29 ? 30000.0 / 1001.0 : double(framesPerSecond);
            smpteSecondsPerTick_ = 1.0 / (fps * double(division & 0xFFu));
        } else {
            ticksPerQuarter_ = division;
        }
        // Stable, so that of several tempi on one tick the last one read takes effect; those
        // before it last zero ticks.
        std::stable_sort(tempi_.begin(), tempi_.end(),
                         [](const TempoChange& a, const TempoChange& b) { return a.tick < b.tick; });
    }

    // Ticks must come in rising order.
    double seconds(std::uint64_t tick)
    {
        // SMPTE ticks have a fixed length, so tempo changes do not matter here.
        if (smpteSecondsPerTick_ > 0.0)
            return double(tick) * smpteSecondsPerTick_;
        // Closes each finished tempo stretch and adds its length. With 480 ticks per quarter,
        // 500000 at first and 250000 from tick 480, tick 960 is 0.5 + 0.25 = 0.75 s. next_ never
        // goes back, and a tick before tickAtTempo_ would wrap the unsigned subtraction.
        while (next_ < tempi_.size() && tempi_[next_].tick <= tick) {
            secondsAtTempo_ += secondsPerTick() * double(tempi_[next_].tick - tickAtTempo_);
            tickAtTempo_ = tempi_[next_].tick;
            microsecondsPerQuarter_ = tempi_[next_].microsecondsPerQuarter;
            ++next_;
        }
        return secondsAtTempo_ + secondsPerTick() * double(tick - tickAtTempo_);
    }

private:
    double secondsPerTick() const { return microsecondsPerQuarter_ * 1e-6 / double(ticksPerQuarter_); }

    std::vector<TempoChange> tempi_;
    double smpteSecondsPerTick_ = 0.0;
    unsigned ticksPerQuarter_ = 1;
    std::size_t next_ = 0;
    std::uint64_t tickAtTempo_ = 0;
    double secondsAtTempo_ = 0.0;
    double microsecondsPerQuarter_ = kDefaultMicrosecondsPerQuarter;
};

bool parse(const std::uint8_t* bytes, std::size_t size, std::vector<TimedMidiEvent>& out, Refusal& refusal)
{
    // The size is tested first, so the tag, the length and the three 16-bit fields can be read
    // below without further checks.
    if (size < 14 || std::memcmp(bytes, "MThd", 4) != 0) {
        refusal = {0, "not a Standard MIDI File (it does not start with an MThd header of 14 bytes)"};
        return false;
    }
    const std::uint32_t headerLength = bigEndian(bytes + 4, 4);
    // size - 8 cannot wrap after the check above. A header longer than 6 bytes is accepted and its
    // extra bytes are skipped.
    if (headerLength < 6 || headerLength > size - 8) {
        refusal = {4, "a header length of " + std::to_string(headerLength) + " bytes (at least 6, within the file)"};
        return false;
    }
    const std::uint16_t format = std::uint16_t(bigEndian(bytes + 8, 2));
    const std::uint16_t trackCount = std::uint16_t(bigEndian(bytes + 10, 2));
    const std::uint16_t division = std::uint16_t(bigEndian(bytes + 12, 2));
    if (format > 1) {
        refusal = {8, "format " + std::to_string(format) + " (only formats 0 and 1 are played)"};
        return false;
    }
    if (format == 0 && trackCount != 1) {
        refusal = {10, "a format 0 file with " + std::to_string(trackCount) + " tracks (it has exactly one)"};
        return false;
    }
    // Both tick counts are divisors in TickClock, so zero must be refused before it is built.
    if (division == 0 || ((division & 0x8000u) && (division & 0xFFu) == 0)) {
        refusal = {12, "a time division of 0 ticks"};
        return false;
    }
    if (division & 0x8000u) {
        const int fps = -int(std::int8_t(division >> 8));
        if (fps != 24 && fps != 25 && fps != 29 && fps != 30) {
            refusal = {12, "an SMPTE time base of " + std::to_string(fps) + " frames a second (24, 25, 29 or 30)"};
            return false;
        }
    }

    std::vector<FoundEvent> events;
    std::vector<TempoChange> tempi;
    std::size_t at = 8 + headerLength;
    std::size_t tracksRead = 0;
    // Only MTrk chunks count towards the total, and nothing after the last declared track is
    // looked at. `at` never exceeds size, which keeps size - at from wrapping.
    while (tracksRead < trackCount) {
        if (size - at < 8) {
            refusal = {at, "the file ends after " + std::to_string(tracksRead) + " of its " +
                               std::to_string(trackCount) + " tracks"};
            return false;
        }
        const std::uint32_t length = bigEndian(bytes + at + 4, 4);
        if (length > size - at - 8) {
            refusal = {at, "a chunk of " + std::to_string(length) + " bytes where the file has only " +
                               std::to_string(size - at - 8) + " left (a truncated file?)"};
            return false;
        }
        // Chunks of other types are allowed in the format and skipped.
        if (std::memcmp(bytes + at, "MTrk", 4) == 0) {
            if (!readTrack(ByteCursor(bytes, at + 8, at + 8 + length), tracksRead, events, tempi, refusal))
                return false;
            ++tracksRead;
        }
        at += 8 + std::size_t(length);
    }

    // Tracks were read one after another, but playback needs them merged and TickClock needs
    // rising ticks.
    std::sort(events.begin(), events.end(), [](const FoundEvent& a, const FoundEvent& b) {
        return std::tie(a.tick, a.track, a.number) < std::tie(b.tick, b.track, b.number);
    });
    TickClock clock(division, std::move(tempi));
    out.reserve(events.size());
    for (const FoundEvent& e : events)
        out.push_back({clock.seconds(e.tick), e.message});
    return true;
}

} // namespace

MidiFileContents parseMidiFile(const std::uint8_t* bytes, std::size_t size, const std::string& path)
{
    MidiFileContents contents;
    Refusal refusal;
    // A null pointer counts as an empty file, which the size check in parse refuses without
    // reading it.
    if (bytes == nullptr)
        size = 0;
    if (!parse(bytes, size, contents.events, refusal)) {
        contents.events.clear();
        contents.error = "Could not read MIDI file '" + path + "' at byte offset " + std::to_string(refusal.offset) +
                         ": " + refusal.reason;
        return contents;
    }
    contents.ok = true;
    return contents;
}

MidiFileContents readMidiFile(const std::string& path)
{
    MidiFileContents contents;
    const std::string name = "MIDI file '" + path + "'";
    // Non-blocking, so that a named pipe cannot hold the open; it is refused below.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        contents.error = "Could not open " + name + ": " + std::strerror(errno);
        return contents;
    }
    struct stat st {};
    // Asks the open descriptor, not the path, so the answer is about the very file that is read
    // below.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const bool folder = S_ISDIR(st.st_mode);
        ::close(fd);
        contents.error = "Could not read " + name + ": " +
                         (folder ? "it is a folder" : "not a regular file (a pipe or a device cannot be read)");
        return contents;
    }
    // Checked before the buffer is allocated, which bounds the memory used.
    if (std::uint64_t(st.st_size) > kMaxMidiFileBytes) {
        ::close(fd);
        contents.error = "Could not read " + name + ": larger than 64 MiB, which no performance needs";
        return contents;
    }
    std::vector<std::uint8_t> bytes(std::size_t(st.st_size));
    std::size_t got = 0;
    // read() may deliver less than asked for, so it repeats until the size seen by fstat is
    // filled. Bytes appended to the file since then are not read.
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // errno is saved before close() can change it. A read of 0 bytes sets no errno and
            // means the file ended early.
            const int err = n < 0 ? errno : 0;
            ::close(fd);
            contents.error = "Could not read " + name + ": " + (err ? std::strerror(err) : "it shrank while being read");
            return contents;
        }
        got += std::size_t(n);
    }
    ::close(fd);
    return parseMidiFile(bytes.data(), bytes.size(), path);
}

} // namespace quorvel
