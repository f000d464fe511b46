#pragma once

#include <jack/jack.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace quorvel::test {

// A JACK client of the test that plays MIDI into the instrument: one message at a
// chosen frame of the next cycle.
class NoteSender {
public:
    explicit NoteSender(jack_client_t* client);
    ~NoteSender();

    std::string portName() const { return jack_port_name(port_); }
    bool connected() const { return jack_port_connected(port_) > 0; }
    // Sends the message at `offset` frames into the next cycle and waits until it went
    // out; answers the frame time at the start of that cycle.
    jack_nframes_t send(std::uint8_t status, std::uint8_t data1, std::uint8_t data2, std::uint32_t offset);

private:
    static int processEntry(jack_nframes_t frames, void* self);

    jack_client_t* client_;
    jack_port_t* port_;
    std::uint8_t message_[3] = {};
    std::uint32_t offset_ = 0;
    std::atomic<bool> armed_{false};
    std::atomic<jack_nframes_t> sentAt_{0};
};

// A JACK client of the test that records what arrives at its two audio inputs, cycle
// by cycle, into memory allocated up front.
class OutputCapture {
public:
    struct Cycle {
        jack_nframes_t start = 0;   // frame time at the start of the cycle
        std::uint32_t frames = 0;
        std::size_t offset = 0;     // where its frames begin in left() and right()
    };

    OutputCapture(jack_client_t* client, double seconds, int rate);
    ~OutputCapture();

    std::string leftPort() const { return jack_port_name(left_); }
    std::string rightPort() const { return jack_port_name(right_); }

    void start();
    void stop();
    std::size_t cyclesRecorded() const { return cycles_.load(std::memory_order_acquire); }
    // The recording after stop().
    const Cycle* findCycle(jack_nframes_t start) const;
    std::vector<Cycle> cycles() const
    {
        return std::vector<Cycle>(cycleLog_.begin(), cycleLog_.begin() + std::ptrdiff_t(recorded_));
    }
    const std::vector<float>& left() const { return leftFrames_; }
    const std::vector<float>& right() const { return rightFrames_; }

private:
    static int processEntry(jack_nframes_t frames, void* self);

    jack_client_t* client_;
    jack_port_t* left_;
    jack_port_t* right_;
    std::vector<float> leftFrames_;
    std::vector<float> rightFrames_;
    std::vector<Cycle> cycleLog_;
    std::size_t used_ = 0;      // process thread
    std::size_t recorded_ = 0;  // cycles, as of stop()
    std::atomic<bool> recording_{false};
    std::atomic<bool> sawStop_{false};  // a cycle began after recording_ went down
    std::atomic<std::size_t> cycles_{0};
};

} // namespace quorvel::test
