/*
 * Makes note-on and note-off pairs from notes, and puts timed messages on the frame grid in
 * delivery order. The constructor first walks the events in given order, fixing each frame and
 * pairing offs with ons, and only then sorts, because sorting first would lose the order that
 * pairing depends on.
 */
#include "host/render/EventSchedule.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <utility>

namespace quorvel {

void appendNoteEvents(const NoteSpec& note, std::vector<TimedMidiEvent>& out)
{
    const auto key = std::uint8_t(note.note & 0x7F);
    out.push_back({note.startSeconds, MidiMessage{0x90, key, std::uint8_t(note.velocity & 0x7F)}});
    out.push_back({note.startSeconds + note.durationSeconds, MidiMessage{0x80, key, 0}});
}

std::uint64_t EventSchedule::frameAt(double seconds, double rate)
{
    const double frames = std::round(seconds * rate);
    if (!(frames > 0.0))
        return 0;  // negative, zero and NaN
    // Tested before the cast, since converting a double that the integer type cannot hold is
    // undefined.
    if (frames >= double(kNeverFrame))
        return kNeverFrame;
    return std::uint64_t(frames);
}

EventSchedule::EventSchedule(const std::vector<TimedMidiEvent>& given, double rate)
{
    struct Ranked {
        ScheduledEvent event;
        int rank;  // 0: note-off, 1: anything else
        std::size_t order;
    };
    std::vector<Ranked> ranked;
    ranked.reserve(given.size());

    std::map<std::pair<int, int>, std::deque<std::uint64_t>> openNotes;
    for (std::size_t i = 0; i < given.size(); ++i) {
        const MidiMessage& m = given[i].message;
        std::uint64_t frame = frameAt(given[i].seconds, rate);
        const auto key = std::make_pair(int(m.channel()), int(m.data1));
        if (m.isNoteOn()) {
            openNotes[key].push_back(frame);
        } else if (m.isNoteOff()) {
            auto found = openNotes.find(key);
            if (found != openNotes.end() && !found->second.empty()) {
                // At 48000 Hz an on at 1.0 s and its off 5 microseconds later both round to frame
                // 48000, so the off moves to 48001. A saturated frame stays at the cap.
                if (found->second.front() == frame && frame < kNeverFrame)
                    ++frame;
                found->second.pop_front();
            }
        }
        ranked.push_back({ScheduledEvent{frame, m}, m.isNoteOff() ? 0 : 1, i});
    }

    // The index makes each key unique, so the unstable sort still gives one fixed result.
    std::sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
        if (a.event.frame != b.event.frame)
            return a.event.frame < b.event.frame;
        if (a.rank != b.rank)
            return a.rank < b.rank;
        return a.order < b.order;
    });
    events_.reserve(ranked.size());
    for (const Ranked& r : ranked)
        events_.push_back(r.event);
}

} // namespace quorvel
