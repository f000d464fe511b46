#include "host/render/MidiFileReader.h"

#include <smf.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <tuple>

namespace quorvel {

namespace {

// libsmf reports its reasons through GLib's log; collect them so that a failure is
// one line of ours instead of several of the library's.
struct GlibLogCapture {
    GlibLogCapture() { previous = g_log_set_default_handler(&GlibLogCapture::collect, this); }
    ~GlibLogCapture() { g_log_set_default_handler(previous, nullptr); }
    GlibLogCapture(const GlibLogCapture&) = delete;
    GlibLogCapture& operator=(const GlibLogCapture&) = delete;

    static void collect(const gchar*, GLogLevelFlags, const gchar* message, gpointer self)
    {
        auto* capture = static_cast<GlibLogCapture*>(self);
        if (capture->first.empty() && message != nullptr)
            capture->first = message;
    }

    GLogFunc previous = nullptr;
    std::string first;
};

bool isChannelMessage(const smf_event_t* event)
{
    if (event->midi_buffer_length < 1)
        return false;
    const unsigned status = event->midi_buffer[0];
    if (status < 0x80 || status >= 0xF0)
        return false;
    const int needed = ((status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0) ? 2 : 3;
    return event->midi_buffer_length >= needed;
}

} // namespace

MidiFileContents readMidiFile(const std::string& path)
{
    MidiFileContents contents;
    const std::string name = "MIDI file '" + path + "'";

    std::ifstream in(path, std::ios::binary);
    if (!in) {
        contents.error = "Could not open " + name + ": " + std::strerror(errno);
        return contents;
    }
    std::vector<char> bytes;
    in.seekg(0, std::ios::end);
    const auto size = in.tellg();
    if (size < 0 || std::size_t(size) > kMaxMidiFileBytes) {
        contents.error = "Could not read " + name + ": not a readable file of at most 64 MiB";
        return contents;
    }
    in.seekg(0);
    bytes.resize(std::size_t(size));
    if (!in.read(bytes.data(), size)) {
        contents.error = "Could not read " + name + ": " + std::strerror(errno);
        return contents;
    }

    // Checked here too: the library leaks its half-built file when it rejects one.
    if (bytes.size() < 4 || std::memcmp(bytes.data(), "MThd", 4) != 0) {
        contents.error = "Could not read " + name + ": not a Standard MIDI File (it does not start with MThd)";
        return contents;
    }
    GlibLogCapture log;
    smf_t* smf = smf_load_from_memory(bytes.data(), int(bytes.size()));
    if (smf == nullptr) {
        contents.error = "Could not read " + name + ": not a Standard MIDI File" +
                         (log.first.empty() ? std::string() : " (" + log.first + ")");
        return contents;
    }
    // The library's own merge of the tracks does not always keep time order, so the
    // events are merged here: by time, then track, then their order in the track.
    struct Found {
        int pulses;
        int track;
        int number;
        TimedMidiEvent event;
    };
    std::vector<Found> found;
    while (smf_event_t* event = smf_get_next_event(smf)) {
        if (smf_event_is_metadata(event) || !isChannelMessage(event))
            continue;
        MidiMessage m;
        m.status = event->midi_buffer[0];
        m.data1 = event->midi_buffer[1] & 0x7F;
        m.data2 = event->midi_buffer_length >= 3 ? (event->midi_buffer[2] & 0x7F) : 0;
        found.push_back({event->time_pulses, event->track->track_number, event->event_number,
                         TimedMidiEvent{event->time_seconds, m}});
    }
    smf_delete(smf);
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        return std::tie(a.pulses, a.track, a.number) < std::tie(b.pulses, b.track, b.number);
    });
    contents.events.reserve(found.size());
    for (const Found& f : found)
        contents.events.push_back(f.event);
    contents.ok = true;
    return contents;
}

} // namespace quorvel
