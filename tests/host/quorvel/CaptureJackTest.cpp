// Capture in the standalone, against a dummy JACK server: what another client plays
// into in_left and in_right while Capture is on becomes the sample, exactly, and a
// saved take is a WAV file of the same floats that the state then names.

#include "JackTestServer.h"

#include "ScratchFolder.h"
#include "audiofile/DecodedAudio.h"
#include "host/common/QuorvelInstance.h"
#include "host/quorvel/CaptureTakes.h"
#include "host/quorvel/JackEngine.h"
#include "platform/cf/RunLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace quorvel::test {
namespace {

// A client of the test that plays a counting signal on two outputs: frame k of its
// life is k ÷ 2^20 on the left and its negative on the right (exact in single
// precision), so any stretch of it tells which frames it holds.
class CountingSource {
public:
    explicit CountingSource(jack_client_t* client) : client_(client)
    {
        left_ = jack_port_register(client, "left", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        right_ = jack_port_register(client, "right", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        jack_set_process_callback(client, processEntry, this);
        jack_activate(client);
    }
    ~CountingSource()
    {
        jack_deactivate(client_);
        jack_client_close(client_);
    }
    std::string leftPort() const { return jack_port_name(left_); }
    std::string rightPort() const { return jack_port_name(right_); }
    static float value(std::uint32_t frame) { return float(frame % (1u << 20)) / float(1u << 20); }

private:
    // Its port buffers live in JACK's shared memory, where the engine reads them; the
    // cycles of the two clients are ordered by the JACK server, another process, which
    // the thread sanitizer cannot see: so the writes here are not instrumented.
    __attribute__((no_sanitize("thread"))) static int processEntry(jack_nframes_t frames, void* self)
    {
        auto* source = static_cast<CountingSource*>(self);
        auto* l = static_cast<float*>(jack_port_get_buffer(source->left_, frames));
        auto* r = static_cast<float*>(jack_port_get_buffer(source->right_, frames));
        for (jack_nframes_t i = 0; i < frames; ++i) {
            l[i] = value(source->frame_ + i);
            r[i] = -l[i];
        }
        source->frame_ += frames;
        return 0;
    }

    jack_client_t* client_;
    jack_port_t* left_ = nullptr;
    jack_port_t* right_ = nullptr;
    std::uint32_t frame_ = 0;  // process thread
};

TEST(CaptureJackTest, WhatPlaysIntoTheInputsIsTheTakeAndASavedTakeIsItsFile)
{
    ScratchFolder dir;
    JackTestServer server(dir.path().string());
    ASSERT_TRUE(server.ready()) << server.log();
    ::setenv("JACK_DEFAULT_SERVER", server.name().c_str(), 1);

    QuorvelInstance instrument;
    ASSERT_TRUE(instrument.open()) << instrument.error();
    JackEngine engine(instrument, RunLoop::current());
    engine.setCaptureSeconds(1.0);
    ASSERT_EQ(engine.open(JackTestServer::uniqueClientName("quorvel-capture")), JackEngine::OpenResult::ok)
        << engine.error();
    ASSERT_EQ(engine.capture().capacity(), std::uint32_t(JackTestServer::kRate));
    jack_client_t* client = server.openClient("quorvel-capture-source");
    ASSERT_NE(client, nullptr);
    CountingSource source(client);  // closes the client
    ASSERT_TRUE(engine.activate()) << engine.error();
    ASSERT_TRUE(engine.connectCaptureSource(source.leftPort(), JackEngine::kCaptureLeftPort)) << engine.error();
    ASSERT_TRUE(engine.connectCaptureSource(source.rightPort(), JackEngine::kCaptureRightPort)) << engine.error();
    EXPECT_FALSE(engine.connectCaptureSource("nobody:nothing", JackEngine::kCaptureLeftPort));
    EXPECT_NE(engine.error().find("nobody:nothing"), std::string::npos) << engine.error();

    CaptureTakes takes(instrument, engine);
    EXPECT_EQ(takes.poll(), "");
    engine.setCapturing(true);
    ASSERT_TRUE(waitFor([&] { return engine.capture().recordedFrames() > 12000; }));
    EXPECT_NE(takes.levelText().find("Capturing"), std::string::npos) << takes.levelText();
    engine.setCapturing(false);
    ASSERT_TRUE(waitFor([&] { return engine.capture().takeReady(); }));
    const std::string said = takes.poll();
    EXPECT_NE(said.find("Captured"), std::string::npos) << said;
    ASSERT_TRUE(takes.hasUnsavedTake());
    EXPECT_NE(takes.levelText().find("(unsaved)"), std::string::npos) << takes.levelText();

    // The take is the sample, with the whole take as its loop.
    const auto path = instrument.samplePath();
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(path->rfind("capture:", 0), 0u) << *path;
    EXPECT_EQ(*path, takes.takeName());
    const auto loop = instrument.loopBounds();
    ASSERT_TRUE(loop.has_value());
    EXPECT_EQ(loop->start, 0u);
    EXPECT_GT(loop->stop, 12000u);

    // Saved: a WAV file holding exactly what the source played, one stretch of it,
    // and the instrument's path names it.
    const std::string file = dir.file("take.wav");
    ASSERT_TRUE(takes.save(file)) << takes.error();
    EXPECT_FALSE(takes.hasUnsavedTake());
    EXPECT_EQ(instrument.samplePath(), file);
    const DecodedAudio decoded = decodeStereoFloat(file, JackTestServer::kRate);
    ASSERT_TRUE(decoded.ok()) << decoded.message;
    ASSERT_EQ(decoded.frameCount(), loop->stop);
    const auto first = std::uint32_t(std::lround(double(decoded.samples[0]) * double(1u << 20)));
    std::size_t wrong = 0;
    for (std::uint32_t i = 0; i < loop->stop; ++i)
        if (decoded.samples[2 * i] != CountingSource::value(first + i) ||
            decoded.samples[2 * i + 1] != -CountingSource::value(first + i))
            ++wrong;
    EXPECT_EQ(wrong, 0u) << "from frame " << first;
    EXPECT_FALSE(takes.save(dir.file("again.wav"))) << "nothing left to save";
    EXPECT_FALSE(takes.error().empty());

    // A take that fills the buffer ends on its own.
    engine.setCapturing(true);
    ASSERT_TRUE(waitFor([&] { return engine.capture().takeReady(); }));
    EXPECT_EQ(engine.capture().recordedFrames(), engine.capture().capacity());
    EXPECT_NE(takes.poll().find("Captured 1.0 s"), std::string::npos);
    engine.setCapturing(false);
    engine.deactivate();
}

} // namespace
} // namespace quorvel::test
