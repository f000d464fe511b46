// A JACK server that comes and goes: the standalone's session keeps its instrument and
// state when the server stops, says so, and connects by itself to the next server,
// at that server's rate: the sample decoded again at the new rate (a note sounds at
// the same pitch) and the loop bounds scaled.

#include "JackProbe.h"
#include "StandaloneFixture.h"

#include "host/quorvel/StandaloneSession.h"
#include "platform/cf/RunLoop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace quorvel::test {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;

// The strongest frequency between 100 and 1000 Hz, in steps of 1 Hz.
double strongestFrequency(const float* samples, std::size_t count, double rate)
{
    double best = 0.0;
    double bestPower = -1.0;
    for (double f = 100.0; f <= 1000.0; f += 1.0) {
        double re = 0.0, im = 0.0;
        const double step = 2.0 * M_PI * f / rate;
        for (std::size_t i = 0; i < count; ++i) {
            re += samples[i] * std::cos(step * double(i));
            im += samples[i] * std::sin(step * double(i));
        }
        if (re * re + im * im > bestPower) {
            bestPower = re * re + im * im;
            best = f;
        }
    }
    return best;
}

class ReconnectTest : public ::testing::Test, public StandaloneFixture {
protected:
    // Runs the control loop (the session's reconnections and re-initialisations) while
    // waiting.
    template <typename Condition> bool pumpUntil(Condition condition, double seconds = 30.0)
    {
        return waitFor(
            [&] {
                RunLoop::current().run(0.01);
                return condition();
            },
            seconds);
    }

    // The strongest frequency of the right output while note 60 plays, on `on`.
    double pitchOfANote(JackTestServer& on, StandaloneSession& session)
    {
        NoteSender sender(on.openClient("sender"));
        OutputCapture capture(on.openClient("capture"), 2.0, on.rate());
        jack_client_t* control = on.openClient("control");
        EXPECT_NE(control, nullptr);
        if (control == nullptr)
            return 0.0;
        EXPECT_EQ(jack_connect(control, sender.portName().c_str(), quorvelPort("midi_in").c_str()), 0);
        EXPECT_EQ(jack_connect(control, quorvelPort("out_right").c_str(), capture.rightPort().c_str()), 0);
        EXPECT_TRUE(pumpUntil([&] { return sender.connected(); }));
        capture.start();
        EXPECT_TRUE(pumpUntil([&] { return capture.cyclesRecorded() > 4; }));
        const jack_nframes_t noteCycle = sender.send(0x90, 60, 100, 0);
        const std::size_t skip = std::size_t(on.rate()) / 10;  // past the attack
        const std::size_t frames = std::size_t(on.rate()) / 2;
        const std::size_t cycles = (skip + frames) / JackTestServer::kPeriod + 8;
        EXPECT_TRUE(pumpUntil([&] { return capture.cyclesRecorded() > 4 + cycles; }));
        sender.send(0x80, 60, 0, 0);
        capture.stop();
        jack_client_close(control);
        const OutputCapture::Cycle* first = capture.findCycle(noteCycle);
        EXPECT_NE(first, nullptr) << "the capture saw the note's period";
        const auto& right = capture.right();
        if (first == nullptr || right.size() < first->offset + skip + frames)
            return 0.0;
        const float* sound = right.data() + first->offset + skip;
        EXPECT_GT(rms(sound, frames), 1e-3) << "the note sounds";
        (void)session;
        return strongestFrequency(sound, frames, on.rate());
    }
};

TEST_F(ReconnectTest, AServerThatStopsAndComesBackAtAnotherRateIsFollowedWithTheSampleAndTheLoop)
{
    ASSERT_TRUE(server.ready()) << "jackd did not start:\n" << server.log();
    writeSampleAndState();
    useInProcess();
    std::vector<std::string> status;
    StandaloneSession session(RunLoop::current(), [&](const std::string& line) { status.push_back(line); });
    StandaloneOptions options = inProcessOptions();
    options.statePath = statePath;
    ASSERT_EQ(session.start(options), StandaloneSession::StartResult::ok) << session.error();
    ASSERT_TRUE(session.instrument().setLoopBounds(LoopRange{4800, 28800}));
    const double before = pitchOfANote(server, session);
    ASSERT_GT(before, 0.0);

    // The server stops: the session stays, says so and tries again.
    const std::string name = server.name();
    ASSERT_TRUE(server.stop());
    ASSERT_TRUE(pumpUntil([&] { return !session.engine().connected(); })) << "the client was let go";
    ASSERT_THAT(status, Contains(HasSubstr("the JACK server stopped; quorvel keeps its state")));
    EXPECT_EQ(session.instrument().samplePath(), samplePath);

    // Another server under that name, at twice the rate.
    JackTestServer again(dir.path().string(), 2 * JackTestServer::kRate, JackTestServer::kPeriod, name);
    ASSERT_TRUE(again.ready()) << again.log();
    ASSERT_TRUE(pumpUntil([&] { return session.engine().connected() && session.engine().sampleRate() == again.rate(); }))
        << ::testing::PrintToString(status);
    EXPECT_THAT(status, Contains(HasSubstr("playing as JACK client")));
    const auto loop = session.instrument().loopBounds();
    ASSERT_TRUE(loop);
    EXPECT_EQ(loop->start, 9600u) << "the loop bounds scaled to the new rate";
    EXPECT_EQ(loop->stop, 57600u);
    EXPECT_EQ(session.instrument().samplePath(), samplePath);

    const double after = pitchOfANote(again, session);
    EXPECT_NEAR(after, before, before * 0.02) << "the sample was decoded again at the new rate: the same pitch";
    session.stop();
}

} // namespace
} // namespace quorvel::test
