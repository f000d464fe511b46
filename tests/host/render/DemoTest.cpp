/*
 * Checks the demo sound and phrase by measuring their properties instead of comparing them with
 * stored data. The sample tests walk the interleaved stereo floats for length, level, channel
 * difference, brightness and repeatability. The phrase test passes the events through an
 * EventSchedule and counts them in delivery order, so its voice count depends on how the schedule
 * orders events that share a frame.
 */
#include "host/render/DemoPhrase.h"
#include "host/render/DemoSample.h"
#include "host/render/EventSchedule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace quorvel {
namespace {

TEST(DemoTest, SampleIsSecondsOfFiniteStereoSoundPeakingAtSevenTenths)
{
    for (double rate : {44100.0, 48000.0}) {
        const std::vector<float> s = synthesiseDemoSample(rate);
        ASSERT_EQ(s.size(), std::size_t(2 * kDemoSampleSeconds * rate));
        float peak = 0.0f;
        double energy[2] = {0.0, 0.0};
        double difference = 0.0;
        for (std::size_t i = 0; i < s.size(); ++i) {
            // NaN has to be caught here: std::max(peak, NaN) keeps peak, so the peak check alone
            // would miss it.
            ASSERT_TRUE(std::isfinite(s[i])) << i;
            peak = std::max(peak, std::abs(s[i]));
            energy[i % 2] += double(s[i]) * s[i];
            // An odd index completes a frame, so left and right are compared once per frame.
            if (i % 2 == 1)
                difference += std::abs(double(s[i]) - s[i - 1]);
        }
        EXPECT_FLOAT_EQ(peak, 0.7f);
        const double frames = double(s.size() / 2);
        EXPECT_GT(std::sqrt(energy[0] / frames), 0.05) << "left is nearly silent";
        EXPECT_GT(std::sqrt(energy[1] / frames), 0.05) << "right is nearly silent";
        EXPECT_GT(difference / frames, 0.01) << "the channels should differ";
    }
}

TEST(DemoTest, SampleChangesOverTime)
{
    // The formant sweep moves the sound's brightness: compare how fast the signal moves
    // (mean absolute first difference against mean level) early and in the middle.
    const std::vector<float> s = synthesiseDemoSample(44100.0);
    // Steps through the left channel only and reads one frame past the window for the last
    // difference. Dividing by the level keeps a mere change of loudness from counting as
    // brightness.
    auto brightness = [&](double from, double to) {
        double slope = 0.0, level = 0.0;
        for (auto i = std::size_t(from * 44100); i < std::size_t(to * 44100); ++i) {
            slope += std::abs(double(s[2 * i + 2]) - s[2 * i]);
            level += std::abs(double(s[2 * i]));
        }
        return slope / level;
    };
    EXPECT_GT(brightness(1.8, 2.2), 1.5 * brightness(0.2, 0.6));
}

TEST(DemoTest, SampleIsTheSameEveryTime)
{
    EXPECT_EQ(synthesiseDemoSample(44100.0), synthesiseDemoSample(44100.0));
}

TEST(DemoTest, PhraseHasNotesAChordABendAndEndsEveryNote)
{
    const auto phrase = demoPhrase();
    // Note-ons minus note-offs per key, channels ignored: above 0 a note hangs, below 0 an off had
    // no note-on.
    std::map<int, int> open;
    int maxSounding = 0, sounding = 0, bends = 0;
    const EventSchedule schedule(phrase, 1000.0);
    for (const ScheduledEvent& e : schedule.events()) {
        if (e.message.isNoteOn()) {
            ++open[e.message.data1];
            maxSounding = std::max(maxSounding, ++sounding);
        } else if (e.message.isNoteOff()) {
            --open[e.message.data1];
            --sounding;
        } else if ((e.message.status & 0xF0) == 0xE0) {
            ++bends;
        }
    }
    for (const auto& [key, count] : open)
        EXPECT_EQ(count, 0) << "note " << key << " never ends";
    EXPECT_GE(maxSounding, 4) << "the chord";
    EXPECT_LE(maxSounding, 6) << "the instrument sounds at most six voices";
    EXPECT_GT(bends, 0);
    // The bend returns to the centre before the phrase ends.
    const auto& last = phrase.back();
    // The low seven bits come first: 0x40 << 7 | 0x00 = 8192, the middle of the 14-bit range.
    EXPECT_EQ(last.message, (MidiMessage{0xE0, 0x00, 0x40}));
}

} // namespace
} // namespace quorvel
