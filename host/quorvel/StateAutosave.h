#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {

// When the standalone saves its state while it plays: once the instrument has held
// still for a few seconds after a change, so that a crash loses at most those seconds
// and a knob turned for a while is written once, when it rests. The session looks at
// the instrument every half second and asks due() whether to write.
class StateAutosave {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kQuietTime{3000};

    // What the state is made of, as cheap to read as the instrument allows (a saved
    // state itself would be built, and announced on standard output, at every look).
    struct Snapshot {
        std::vector<float> parameters;
        std::uint32_t loopStart = 0, loopStop = 0;
        std::string samplePath;
        friend bool operator==(const Snapshot&, const Snapshot&) = default;
    };

    // Whether to write now, given what the instrument holds at `now`. What a run
    // starts from counts as a change: it is not the last state on disk yet. // CT
    bool due(const Snapshot& current, Clock::time_point now);
    // The snapshot of the last due() is on disk.                            // CT
    void saved();
    // Writing it failed: the next try waits for another quiet time. Answers whether
    // to tell the user (once, until a write succeeds again).                // CT
    bool failed(Clock::time_point now);

private:
    std::optional<Snapshot> seen_;
    std::optional<Snapshot> saved_;
    Clock::time_point changedAt_{};
    bool reported_ = false;
};

} // namespace quorvel
