#pragma once

#include "host/common/MidiMessage.h"
#include "plugin/QuorvelParameters.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

namespace quorvel {

// Which hardware controller (MIDI channel and control-change number) moves which
// parameter: MIDI learn for the standalone instrument.
//
// The JACK thread hands every channel message to handle() before the instrument sees
// it. A message of a learned controller is taken: it becomes a parameter value
// (0-127 over the parameter's 0-1, a switch on from 64; with the controller's fine
// partner n+32, 14 bits over 0-16383) and is not passed on. The controllers the
// instrument answers itself (the pedals, the channel-mode messages, the registered
// parameters of bend range and MPE zone) and the pitch wheel are never learned.
//
// Nothing on the JACK thread waits or allocates: the table is one atomic byte per
// channel and controller, and what the JACK thread learnt or moved waits in atomics for
// the control thread, which polls. The mapping is the standalone's own setting
// ($XDG_CONFIG_HOME/quorvel/controllers.plist), never part of the instrument's state.
class ControllerMap {
public:
    struct Controller {
        std::uint8_t channel = 0;  // 0-15 (channel 1-16)
        std::uint8_t number = 0;   // 0-127
        bool operator==(const Controller&) const = default;
    };
    struct ParameterSet {
        AudioUnitParameterID id = 0;
        AudioUnitParameterValue value = 0.0f;
    };
    // What the JACK thread learnt since the control thread last looked.
    struct Learnt {
        enum class Kind { nothing, learnt, refused };
        Kind kind = Kind::nothing;
        AudioUnitParameterID id = 0;  // learnt: the parameter that now follows `controller`
        Controller controller;        // refused: the instrument's own controller that moved
    };

    // The instrument's own controllers, with the name the dialog gives them; null for
    // a controller that can be learned.
    static const char* instrumentsOwn(std::uint8_t number);
    // One sentence naming every controller that cannot be learned, and why.
    static const char* ownControllersText();
    static std::string describe(const Controller& controller);  // "channel 1, CC 74"
    static std::string defaultPath();                           // CT

    // RT: takes the messages of learned controllers and, while a parameter is
    // learning, the first controller that moves: `apply` gets the parameter set, and
    // only then is the parameter marked as moved, so that the control thread, which
    // reads the value once it sees the mark, never reads the value before. False: pass
    // the message on.
    template <typename Apply> bool handle(const MidiMessage& message, Apply&& apply)
    {
        ParameterSet set;
        if (!decode(message, &set))
            return false;
        apply(set);
        moved_.fetch_or(1u << set.id, std::memory_order_release);
        return true;
    }

    // CT
    std::optional<Controller> controllerOf(AudioUnitParameterID id) const;
    // False with a reason for the instrument's own controllers. A controller follows one
    // parameter and a parameter one controller: an earlier assignment of either goes.
    bool assign(AudioUnitParameterID id, const Controller& controller, std::string* error);
    void clear(AudioUnitParameterID id);
    void learn(AudioUnitParameterID id);  // the next controller that moves
    void cancelLearning();
    std::optional<AudioUnitParameterID> learning() const;
    Learnt takeLearnt();
    // The parameters controllers moved since the last call, one bit each.
    std::uint32_t takeMoved() { return moved_.exchange(0, std::memory_order_acquire); }

    // The mapping file: load replaces the whole mapping (a missing file is an empty
    // mapping); both answer false with the reason.                          // CT
    bool load(const std::string& path, std::string* error);
    bool save(const std::string& path, std::string* error) const;

private:
    bool decode(const MidiMessage& message, ParameterSet* set);  // RT

    static constexpr std::size_t kSlots = 16 * 128;
    static constexpr std::uint8_t kNone = 0;  // otherwise the parameter id + 1
    static std::size_t slot(std::uint8_t channel, std::uint8_t number) { return std::size_t(channel) * 128 + number; }
    // Leaves only `keep` pointing at the parameter (CT).
    void dropOthers(AudioUnitParameterID id, std::size_t keep);

    std::array<std::atomic<std::uint8_t>, kSlots> target_{};
    std::atomic<int> learning_{-1};
    // Packed: kind (2 bits), id (8), channel (4), number (7), read by takeLearnt.
    std::atomic<std::uint32_t> learnt_{0};
    std::atomic<std::uint32_t> moved_{0};
    // JACK thread only: the last coarse value of controllers 0-31, and whether each
    // has sent its fine partner, per channel.
    std::array<std::uint8_t, 16 * 32> coarse_{};
    std::array<bool, 16 * 32> fine_{};
};

} // namespace quorvel
