// The instrument plays every event at the frame it is sent for: one performance with
// events at odd offsets (notes, pedals, the wheel, a parameter set scheduled with an
// offset) rendered in whole cycles is the same, bit for bit, as the same performance
// through slices the host cuts at every event itself, with each event sent just
// before the slice it starts.

#include "host/common/QuorvelInstance.h"
#include "platform/au/AudioComponent.h"
#include "plugin/QuorvelParameters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

namespace quorvel {
namespace {

constexpr double kRate = 48000.0;
constexpr std::uint32_t kCycle = 512;
constexpr std::size_t kFrames = 40 * kCycle;

struct Event {
    std::uint64_t frame;
    MidiMessage message;      // status 0 for the parameter set
    AudioUnitParameterValue volume = 0.0f;
};

// Odd frames, two on one frame, one on a cycle's first frame and one on its last.
const std::vector<Event> kPerformance = {
    {0, {0x90, 60, 100}},       {1, {0x90, 64, 90}},        {37, {0xB0, 64, 127}},
    {511, {0x90, 67, 80}},      {512, {0x80, 60, 0}},       {1001, {0xE0, 0, 80}},
    {1001, {0x90, 72, 110}},    {2049, {0, 0, 0}, 0.2f},    {3333, {0x80, 64, 0}},
    {4095, {0xB0, 64, 0}},      {5000, {0x90, 48, 70}},     {7777, {0, 0, 0}, 0.9f},
    {8191, {0x80, 67, 0}},      {9001, {0x80, 72, 0}},      {12345, {0x80, 48, 0}},
};

std::vector<float> sample()
{
    std::vector<float> s(2 * 24000);
    for (std::size_t i = 0; i < s.size() / 2; ++i) {
        s[2 * i] = float(0.5 * std::sin(0.031 * double(i)) + 0.2 * std::sin(0.0047 * double(i)));
        s[2 * i + 1] = float(0.4 * std::sin(0.023 * double(i)));
    }
    return s;
}

struct Stereo {
    std::vector<float> left = std::vector<float>(kFrames), right = std::vector<float>(kFrames);
};

// On a thread of its own, as a host's audio thread: every render thread starts the
// instance's random stream afresh.
Stereo play(bool wholeCycles)
{
    Stereo out;
    std::thread([&] {
        QuorvelInstance instance;
        ASSERT_TRUE(instance.open() && instance.initialize(kRate, kCycle)) << instance.error();
        const std::vector<float> s = sample();
        ASSERT_TRUE(instance.handOverSample(s, "/samples/tone.wav", LoopRange{1000, 20000})) << instance.error();
        ASSERT_TRUE(instance.setParameter(kParam_GrainDensity, 0.8f));
        ASSERT_TRUE(instance.setParameter(kParam_Release, 0.01f));
        std::size_t next = 0;
        for (std::uint64_t cycle = 0; cycle < kFrames; cycle += kCycle) {
            const std::uint64_t end = cycle + kCycle;
            std::uint64_t done = cycle;
            for (; next < kPerformance.size() && kPerformance[next].frame < end; ++next) {
                const Event& e = kPerformance[next];
                if (!wholeCycles && e.frame > done) {
                    ASSERT_TRUE(instance.render(done, std::uint32_t(e.frame - done), out.left.data() + done,
                                                out.right.data() + done));
                    done = e.frame;
                }
                const auto offset = wholeCycles ? std::uint32_t(e.frame - cycle) : 0u;
                if (e.message.status != 0)
                    ASSERT_TRUE(instance.sendMidi(e.message, offset)) << instance.lastError();
                else
                    ASSERT_EQ(AudioUnitSetParameter(instance.unit(), kParam_Volume, kAudioUnitScope_Global, 0, e.volume,
                                                    offset),
                              noErr);
            }
            ASSERT_TRUE(
                instance.render(done, std::uint32_t(end - done), out.left.data() + done, out.right.data() + done));
        }
    }).join();
    return out;
}

TEST(EventFrames, WholeCyclesPlayEveryEventWhereHandCutSlicesPlayIt)
{
    const Stereo cut = play(false);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const Stereo whole = play(true);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());

    double energy = 0.0;
    for (float v : cut.left)
        energy += double(v) * v;
    ASSERT_GT(energy, 1.0) << "the performance sounds";
    std::size_t differing = 0, first = kFrames;
    for (std::size_t i = 0; i < kFrames; ++i)
        if (std::memcmp(&cut.left[i], &whole.left[i], 4) != 0 || std::memcmp(&cut.right[i], &whole.right[i], 4) != 0) {
            ++differing;
            first = std::min(first, i);
        }
    EXPECT_EQ(differing, 0u) << "first differing frame " << first;
}

} // namespace
} // namespace quorvel
