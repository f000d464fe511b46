// The capture buffer: what a take holds, when it ends, the level read-outs, and a
// switch toggled every cycle against a taker on another thread.
#include "host/common/CaptureBuffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace {

using quorvel::CaptureBuffer;

// Frames counting up from `first`, left positive and right negative.
struct Input {
    std::vector<float> left, right;
    Input(std::uint32_t frames, std::uint32_t first)
    {
        for (std::uint32_t i = 0; i < frames; ++i) {
            left.push_back(float(first + i) / 100000.0f);
            right.push_back(-float(first + i) / 100000.0f);
        }
    }
};

TEST(CaptureBufferTest, ATakeHoldsTheCyclesWhileTheSwitchWasOnInterleaved)
{
    CaptureBuffer buffer;
    buffer.allocate(1000.0, 1.0);
    ASSERT_EQ(buffer.capacity(), 1000u);
    std::uint32_t clock = 0;
    auto cycle = [&](bool on, std::uint32_t frames) {
        Input in(frames, clock);
        clock += frames;
        return buffer.write(on, in.left.data(), in.right.data(), frames);
    };
    EXPECT_FALSE(cycle(false, 64));
    EXPECT_FALSE(cycle(true, 64));   // frames 64..127
    EXPECT_TRUE(buffer.recording());
    EXPECT_FALSE(cycle(true, 100));  // 128..227
    EXPECT_EQ(buffer.recordedFrames(), 164u);
    EXPECT_TRUE(cycle(false, 64)) << "the take ends in the cycle the switch goes off, without it";
    EXPECT_TRUE(buffer.takeReady());

    std::vector<float> take;
    ASSERT_TRUE(buffer.take(take));
    ASSERT_EQ(take.size(), 2u * 164u);
    for (std::uint32_t i = 0; i < 164; ++i) {
        EXPECT_EQ(take[2 * i], float(64 + i) / 100000.0f);
        EXPECT_EQ(take[2 * i + 1], -float(64 + i) / 100000.0f);
    }
    EXPECT_FALSE(buffer.take(take)) << "a take is taken once";

    // A mono source on the left alone is heard on both sides; no input is silence.
    EXPECT_FALSE(cycle(true, 0));
    const float mono[2] = {0.25f, -0.5f};
    EXPECT_FALSE(buffer.write(true, mono, nullptr, 2));
    EXPECT_FALSE(buffer.write(true, nullptr, nullptr, 1));
    EXPECT_TRUE(buffer.write(false, nullptr, nullptr, 8));
    ASSERT_TRUE(buffer.take(take));
    EXPECT_EQ(take, (std::vector<float>{0.25f, 0.25f, -0.5f, -0.5f, 0.0f, 0.0f}));

    // On and off again without a frame in between leaves no take.
    EXPECT_FALSE(cycle(true, 0));
    EXPECT_FALSE(cycle(false, 16));
    EXPECT_FALSE(buffer.takeReady());
}

TEST(CaptureBufferTest, AFullBufferEndsTheTakeAndTheNextWaitsForTheSwitch)
{
    CaptureBuffer buffer;
    buffer.allocate(100.0, 1.0);
    Input in(64, 0);
    EXPECT_FALSE(buffer.write(true, in.left.data(), in.right.data(), 64));
    EXPECT_TRUE(buffer.write(true, in.left.data(), in.right.data(), 64)) << "full after 100 frames";
    EXPECT_EQ(buffer.recordedFrames(), 100u);
    std::vector<float> take;
    ASSERT_TRUE(buffer.take(take));
    EXPECT_EQ(take.size(), 200u);
    EXPECT_FALSE(buffer.write(true, in.left.data(), in.right.data(), 64));
    EXPECT_FALSE(buffer.recording()) << "still on after a full take: no new one";
    EXPECT_FALSE(buffer.write(false, in.left.data(), in.right.data(), 64));
    EXPECT_FALSE(buffer.write(true, in.left.data(), in.right.data(), 64));
    EXPECT_TRUE(buffer.recording());

    // Pressed again while the last take waits: it starts once that one is taken.
    EXPECT_TRUE(buffer.write(false, in.left.data(), in.right.data(), 64));
    EXPECT_FALSE(buffer.write(true, in.left.data(), in.right.data(), 64));
    EXPECT_FALSE(buffer.recording());
    ASSERT_TRUE(buffer.take(take));
    EXPECT_EQ(take.size(), 2u * 64u);
    EXPECT_FALSE(buffer.write(true, in.left.data(), in.right.data(), 64));
    EXPECT_TRUE(buffer.recording());
}

TEST(CaptureBufferTest, LengthIsKeptWithinOneToSixtySeconds)
{
    CaptureBuffer buffer;
    struct Case {
        double seconds;
        std::uint32_t frames;
    };
    for (const Case c : {Case{0.2, 48000}, Case{10.0, 480000}, Case{600.0, 2880000}, Case{std::nan(""), 480000},
                         Case{-1.0, 48000}}) {
        buffer.allocate(48000.0, c.seconds);
        EXPECT_EQ(buffer.capacity(), c.frames) << c.seconds;
    }
}

TEST(CaptureBufferTest, TheLevelShowsTheInputAndAFullScaleSampleCountsAsClipped)
{
    CaptureBuffer buffer;
    buffer.allocate(1000.0, 1.0);
    const float quiet[3] = {0.1f, -0.4f, 0.2f};
    const float loud[3] = {0.5f, -1.0f, 0.3f};
    EXPECT_FALSE(buffer.write(false, quiet, quiet, 3));
    EXPECT_EQ(buffer.inputPeak(), 0.4f) << "shown before a take too";
    EXPECT_FALSE(buffer.write(true, quiet, loud, 3));
    EXPECT_EQ(buffer.inputPeak(), 1.0f);
    EXPECT_TRUE(buffer.clipped());
    EXPECT_FALSE(buffer.write(true, quiet, quiet, 3));
    EXPECT_TRUE(buffer.clipped()) << "for the whole take";
    EXPECT_TRUE(buffer.write(false, quiet, quiet, 3));
    std::vector<float> take;
    ASSERT_TRUE(buffer.take(take));
    EXPECT_FALSE(buffer.write(true, quiet, quiet, 3));
    EXPECT_FALSE(buffer.clipped()) << "a new take starts clean";
}

// The audio thread toggles every cycle while a control thread takes whatever is
// ready: every take holds whole cycles of one sequence, nothing waits on anything.
TEST(CaptureBufferTest, ASwitchToggledEveryCycleAgainstATakerNeverStalls)
{
    CaptureBuffer buffer;
    buffer.allocate(1000.0, 1.0);
    std::atomic<bool> done{false};
    std::atomic<std::uint32_t> takes{0};
    std::thread taker([&] {
        std::vector<float> take;
        while (!done.load()) {
            if (buffer.take(take)) {
                EXPECT_EQ(take.size() % (2 * 16), 0u);
                for (std::size_t i = 0; i + 1 < take.size(); i += 2)
                    EXPECT_EQ(take[i], -take[i + 1]);
                takes.fetch_add(1);
            }
            std::this_thread::yield();
        }
    });
    std::uint32_t ended = 0;
    for (std::uint32_t cycle = 0; cycle < 20000; ++cycle) {
        Input in(16, cycle * 16);
        ended += buffer.write(cycle % 2 == 0, in.left.data(), in.right.data(), 16) ? 1 : 0;
    }
    // The last take is taken before the taker stops.
    while (buffer.takeReady())
        std::this_thread::yield();
    done.store(true);
    taker.join();
    EXPECT_GT(ended, 0u);
    EXPECT_EQ(takes.load(), ended);
}

} // namespace
