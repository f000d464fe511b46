#pragma once

// What the standalone does with what Capture records: a take that ended in the JACK
// engine's capture buffer becomes the instrument's sample, handed over as a loaded
// file is (the audio, the path capture:<date-time>, the whole take as loop), and stays
// in memory, unsaved, until it is saved as a WAV file; from then on the instrument's
// path, and so its state, names that file.
//
// Everything here runs on the control thread; poll() is called from a timer.

#include <cstdint>
#include <string>
#include <vector>

namespace quorvel {

class JackEngine;
class QuorvelInstance;

class CaptureTakes {
public:
    CaptureTakes(QuorvelInstance& instrument, JackEngine& engine);  // CT

    // Takes a take that ended, if any, and makes it the sample. Answers a line for
    // the user when something happened, "" otherwise.                       // CT
    std::string poll();

    // Whether the sample playing is a take not yet saved.                    // CT
    bool hasUnsavedTake() const { return !take_.empty(); }
    const std::string& takeName() const { return name_; }                    // CT
    // Writes the unsaved take as a 32-bit float WAV file at the engine's rate and
    // names it as the sample. False, with error(), when it could not be written. // CT
    bool save(const std::string& path);
    const std::string& error() const { return error_; }                     // CT

    // "Capturing 2.4 s, input −6.0 dBFS" while Capture is on, with the clipping
    // said; what the last take is when it is off; "" before any.               // CT
    std::string levelText() const;

private:
    QuorvelInstance& instrument_;
    JackEngine& engine_;
    std::vector<float> take_;  // the unsaved take, interleaved
    std::string name_;         // its capture: path
    std::string error_;
};

} // namespace quorvel
