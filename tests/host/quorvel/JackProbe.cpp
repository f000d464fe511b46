#include "JackProbe.h"

#include "JackTestServer.h"

#include <jack/midiport.h>

#include <algorithm>
#include <cstring>

#if defined(__SANITIZE_THREAD__)
// The capture reads port buffers that another client of the same process wrote in the
// same period; libjack orders the two with its own futexes, which the thread sanitizer
// does not see (libjack is not instrumented). Only these reads are taken out of its view.
extern "C" void AnnotateIgnoreReadsBegin(const char* file, int line);
extern "C" void AnnotateIgnoreReadsEnd(const char* file, int line);
#define IGNORE_PORT_READS_BEGIN() AnnotateIgnoreReadsBegin(__FILE__, __LINE__)
#define IGNORE_PORT_READS_END() AnnotateIgnoreReadsEnd(__FILE__, __LINE__)
// The same for the sender's MIDI, which an instrument in the same process (a test that
// runs quorvel's session itself) reads in its own process callback.
extern "C" void AnnotateIgnoreWritesBegin(const char* file, int line);
extern "C" void AnnotateIgnoreWritesEnd(const char* file, int line);
#define IGNORE_PORT_WRITES_BEGIN() AnnotateIgnoreWritesBegin(__FILE__, __LINE__)
#define IGNORE_PORT_WRITES_END() AnnotateIgnoreWritesEnd(__FILE__, __LINE__)
#else
#define IGNORE_PORT_READS_BEGIN()
#define IGNORE_PORT_READS_END()
#define IGNORE_PORT_WRITES_BEGIN()
#define IGNORE_PORT_WRITES_END()
#endif

namespace quorvel::test {

NoteSender::NoteSender(jack_client_t* client) : client_(client)
{
    port_ = jack_port_register(client_, "midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    // The port and callback are set up before activation, because the callback may run as soon as
    // the client is active and uses port_ at once.
    jack_set_process_callback(client_, processEntry, this);
    jack_activate(client_);
}

NoteSender::~NoteSender()
{
    // Deactivating first ends the callbacks that use this object. The client passed to the
    // constructor is closed here, so the caller must not close it too.
    jack_deactivate(client_);
    jack_client_close(client_);
}

int NoteSender::processEntry(jack_nframes_t frames, void* self)
{
    auto* sender = static_cast<NoteSender*>(self);
    void* buffer = jack_port_get_buffer(sender->port_, frames);
    IGNORE_PORT_WRITES_BEGIN();
    jack_midi_clear_buffer(buffer);
    IGNORE_PORT_WRITES_END();
    if (sender->armed_.load(std::memory_order_acquire) && sender->offset_ < frames) {
        IGNORE_PORT_WRITES_BEGIN();
        jack_midi_event_write(buffer, sender->offset_, sender->message_, 3);
        IGNORE_PORT_WRITES_END();
        sender->sentAt_.store(jack_last_frame_time(sender->client_), std::memory_order_relaxed);
        sender->armed_.store(false, std::memory_order_release);
    }
    return 0;
}

// The message is filled in before armed_ is set, and the release store makes it visible to the
// callback. The offset must be less than the period length, or the message stays armed and unsent.
jack_nframes_t NoteSender::send(std::uint8_t status, std::uint8_t data1, std::uint8_t data2, std::uint32_t offset)
{
    message_[0] = status;
    message_[1] = data1;
    message_[2] = data2;
    offset_ = offset;
    armed_.store(true, std::memory_order_release);
    waitFor([&] { return !armed_.load(std::memory_order_acquire); });
    return sentAt_.load(std::memory_order_relaxed);
}

// All storage is allocated up front so that the callback never allocates. The log has room for
// periods averaging 16 frames or more: 2 seconds at 48000 Hz give 96000 frames and 6000 entries.
OutputCapture::OutputCapture(jack_client_t* client, double seconds, int rate)
    : client_(client), leftFrames_(std::size_t(seconds * rate)), rightFrames_(leftFrames_.size()),
      cycleLog_(leftFrames_.size() / 16)
{
    left_ = jack_port_register(client_, "in_left", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    right_ = jack_port_register(client_, "in_right", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    jack_set_process_callback(client_, processEntry, this);
    jack_activate(client_);
}

OutputCapture::~OutputCapture()
{
    jack_deactivate(client_);
    jack_client_close(client_);
}

void OutputCapture::start() { recording_.store(true, std::memory_order_release); }

void OutputCapture::stop()
{
    recording_.store(false, std::memory_order_release);
    sawStop_.store(false, std::memory_order_release);
    // JACK runs a client's cycles one after the other: once one has begun with the flag
    // down, none is recording any more.
    waitFor([&] { return sawStop_.load(std::memory_order_acquire); });
    recorded_ = cyclesRecorded();
}

const OutputCapture::Cycle* OutputCapture::findCycle(jack_nframes_t start) const
{
    const auto end = cycleLog_.begin() + std::ptrdiff_t(recorded_);
    const auto it = std::find_if(cycleLog_.begin(), end, [&](const Cycle& c) { return c.start == start; });
    return it == end ? nullptr : &*it;
}

int OutputCapture::processEntry(jack_nframes_t frames, void* self)
{
    auto* capture = static_cast<OutputCapture*>(self);
    if (!capture->recording_.load(std::memory_order_acquire)) {
        capture->sawStop_.store(true, std::memory_order_release);
        return 0;
    }
    const std::size_t cycle = capture->cycles_.load(std::memory_order_relaxed);
    if (cycle >= capture->cycleLog_.size() || capture->used_ + frames > capture->leftFrames_.size())
        return 0;
    const auto* l = static_cast<const float*>(jack_port_get_buffer(capture->left_, frames));
    const auto* r = static_cast<const float*>(jack_port_get_buffer(capture->right_, frames));
    IGNORE_PORT_READS_BEGIN();
    std::memcpy(capture->leftFrames_.data() + capture->used_, l, frames * sizeof(float));
    std::memcpy(capture->rightFrames_.data() + capture->used_, r, frames * sizeof(float));
    IGNORE_PORT_READS_END();
    capture->cycleLog_[cycle] = Cycle{jack_last_frame_time(capture->client_), frames, capture->used_};
    capture->used_ += frames;
    capture->cycles_.store(cycle + 1, std::memory_order_release);
    return 0;
}

} // namespace quorvel::test
