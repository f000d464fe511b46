// A long, hostile performance: on the render thread every slice carries a random
// parameter change and a share of a note storm (100 notes a second, random keys and
// velocities, pitch bends, sustain and sostenuto pedals); from the control thread a
// new sample and new loop bounds arrive every second. It fails on a crash, on any
// sample that is not a finite number, and on memory that keeps growing after the
// first sample swaps.
//
//   quorvel-soak [--seconds N] [--seed N]       N seconds of audio (default 60)

#include "fuzz/FuzzInstrument.h"
#include "plugin/QuorvelParameters.h"
#include "plugin/QuorvelProperties.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <malloc.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QUORVEL_SANITIZER_ALLOCATOR 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUORVEL_SANITIZER_ALLOCATOR 1
#endif
#ifdef QUORVEL_SANITIZER_ALLOCATOR
// The sanitizers' allocators answer for what is live; malloc's own statistics do not
// see them. (Declared here: not every compiler ships the header that declares it.)
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

using namespace quorvel;

constexpr double kRate = 44100.0;
constexpr std::uint32_t kSlice = fuzz::FuzzInstrument::kMaxFrames;
constexpr double kNotesPerSecond = 100.0;
constexpr std::uint32_t kSampleFrames = 88200;  // every new sample: two seconds
// Slack over the level after the first swaps: allocator noise, not another sample
// (one sample's channel arrays are 700 kB).
constexpr std::size_t kMemorySlack = 256 * 1024;

std::size_t allocatedBytes()
{
#ifdef QUORVEL_SANITIZER_ALLOCATOR
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

std::vector<float> randomSample(std::mt19937& random)
{
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    std::uniform_real_distribution<double> pitch(50.0, 2000.0);
    const double hz = pitch(random);
    std::vector<float> sample(2 * std::size_t(kSampleFrames));
    for (std::uint32_t i = 0; i < kSampleFrames; ++i) {
        const float tone = float(0.6 * std::sin(2.0 * 3.141592653589793 * hz * i / kRate));
        sample[2 * i] = tone + 0.2f * noise(random);
        sample[2 * i + 1] = tone * 0.5f + 0.3f * noise(random);
    }
    return sample;
}

void sendMidi(AudioUnit unit, std::uint8_t status, std::uint8_t a, std::uint8_t b)
{
    MusicDeviceMIDIEvent(unit, status, a, b, 0);
}

} // namespace

int main(int argc, char** argv)
{
    double seconds = 60.0;
    unsigned seed = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--seconds")
            seconds = std::atof(argv[i + 1]);
        else if (option == "--seed")
            seed = unsigned(std::strtoul(argv[i + 1], nullptr, 10));
        else {
            std::fprintf(stderr, "quorvel-soak: unknown option %s (use --seconds N, --seed N)\n", option.c_str());
            return 2;
        }
    }
    if (argc % 2 == 0 || !(seconds > 0.0)) {
        std::fprintf(stderr, "usage: quorvel-soak [--seconds N] [--seed N]\n");
        return 2;
    }

    // The instrument's diagnostic line for every sample set is not wanted here.
    if (std::freopen("/dev/null", "w", stdout) == nullptr)
        return 1;
    fuzz::FuzzInstrument& instrument = fuzz::FuzzInstrument::prepared();
    const AudioUnit unit = instrument.unit();
    const std::uint64_t totalFrames = std::uint64_t(seconds * kRate);
    std::atomic<std::uint64_t> framesDone{0};
    std::atomic<bool> finished{false};

    // Control thread: a new sample and new loop bounds every second of audio.
    std::vector<std::size_t> memoryAfterSwap;
    std::thread control([&] {
        std::mt19937 random(seed * 7919u + 1u);
        std::uint64_t nextSwap = 0;
        while (!finished.load()) {
            if (framesDone.load() < nextSwap) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                continue;
            }
            const std::vector<float> sample = randomSample(random);
            AudioUnitSetProperty(unit, kQuorvelProperty_AudioData, kAudioUnitScope_Global, 0, sample.data(),
                                 UInt32(sample.size() * sizeof(float)));
            std::uniform_int_distribution<UInt32> frame(0, kSampleFrames);
            UInt32 bounds[2] = {frame(random), frame(random)};
            if (bounds[0] > bounds[1])
                std::swap(bounds[0], bounds[1]);
            AudioUnitSetProperty(unit, kQuorvelProperty_LoopBounds, kAudioUnitScope_Global, 0, bounds, sizeof bounds);
            memoryAfterSwap.push_back(allocatedBytes());
            nextSwap += std::uint64_t(kRate);
        }
    });
    memoryAfterSwap.reserve(std::size_t(seconds) + 8);

    // Render thread (this one): automation and the note storm, slice by slice.
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit01(0.0, 1.0);
    std::uniform_int_distribution<int> key(24, 108), velocity(1, 127), parameter(0, int(kNumberOfParameters) - 1);
    std::uniform_int_distribution<int> bend(0, 16383), channel(0, 3);
    const double notesPerSlice = kNotesPerSecond * kSlice / kRate;
    std::vector<int> held;
    for (std::uint64_t done = 0; done < totalFrames; done += kSlice) {
        const auto p = AudioUnitParameterID(parameter(random));
        AudioUnitSetParameter(unit, p, kAudioUnitScope_Global, 0, float(unit01(random)), 0);
        if (unit01(random) < notesPerSlice) {
            const int k = key(random);
            sendMidi(unit, 0x90, std::uint8_t(k), std::uint8_t(velocity(random)));
            held.push_back(k);
        }
        if (held.size() > 8 || (!held.empty() && unit01(random) < notesPerSlice)) {
            sendMidi(unit, 0x80, std::uint8_t(held.front()), 0);
            held.erase(held.begin());
        }
        if (unit01(random) < 0.2) {
            const int b = bend(random);
            sendMidi(unit, std::uint8_t(0xE0 | channel(random)), std::uint8_t(b & 0x7F), std::uint8_t(b >> 7));
        }
        if (unit01(random) < 0.02)
            sendMidi(unit, 0xB0, 64, unit01(random) < 0.5 ? 0 : 127);  // sustain
        if (unit01(random) < 0.01)
            sendMidi(unit, 0xB0, 66, unit01(random) < 0.5 ? 0 : 127);  // sostenuto
        if (instrument.render(kSlice) != noErr) {
            std::fprintf(stderr, "quorvel-soak: a render failed at frame %llu\n", (unsigned long long)done);
            finished = true;
            control.join();
            return 1;
        }
        framesDone.store(done + kSlice);
    }
    finished = true;
    control.join();

    // Memory stays where the first swaps left it: each swap lets the previous sample go.
    const std::size_t firstSwaps = std::min<std::size_t>(memoryAfterSwap.size(), 3);
    std::size_t level = 0;
    for (std::size_t i = 0; i < firstSwaps; ++i)
        level = std::max(level, memoryAfterSwap[i]);
    for (std::size_t i = firstSwaps; i < memoryAfterSwap.size(); ++i) {
        if (memoryAfterSwap[i] > level + kMemorySlack) {
            std::fprintf(stderr, "quorvel-soak: memory grew to %zu bytes at swap %zu, from %zu after the first swaps\n",
                         memoryAfterSwap[i], i, level);
            return 1;
        }
    }
    std::fprintf(stderr, "quorvel-soak: %.1f s of audio, %zu sample swaps, every sample finite, memory flat at %zu bytes\n",
                 double(totalFrames) / kRate, memoryAfterSwap.size(), level);
    return 0;
}
