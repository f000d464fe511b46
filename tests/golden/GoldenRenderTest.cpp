// Golden renders: named scenarios (rate, slice length, settings, a short performance)
// played through the instance API from a synthesised sample, each compared with the
// fingerprint stored in expected/<scenario>.txt. They catch a change anywhere in the
// sound that every unit test would let through. QUORVEL_UPDATE_GOLDEN=1 rewrites the
// expected files instead (see README.md).
#include "Fingerprint.h"
#include "QuorvelHarness.h"

#include <cstdlib>
#include <fstream>
#include <numbers>
#include <sstream>
#include <thread>
#include <utility>

namespace qtest {
namespace {

// A window's figures may differ from the stored ones by this fraction of the
// scenario's overall RMS. Changing the last bit of every input sample, a harsher
// stand-in for another CPU's FFT and libm variants, moves windows by about 1e-6 of it
// (2e-5 with the FFT effect's phase spread); changing one constant of the engine moves
// the worst window by 0.08 and more.
constexpr double kRelativeTolerance = 1e-4;

struct MidiAt {
    double seconds;
    UInt8 status;
    UInt8 data1;
    UInt8 data2;
};

struct Scenario {
    const char* name;
    double rate = 44100.0;
    UInt32 slice = 512;
    std::vector<std::pair<AudioUnitParameterID, Float32>> parameters;
    std::vector<MidiAt> performance;
    double seconds = 1.5;
    std::pair<double, double> loop{0.0, 1.0};  // loop region as fractions of the sample
};

// Failure lines name the scenario instead of dumping its bytes.
void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

MidiAt on(double s, UInt8 key, UInt8 velocity = 100) { return {s, 0x90, key, velocity}; }
MidiAt off(double s, UInt8 key) { return {s, 0x80, key, 0}; }
MidiAt bend(double s, UInt32 wheel) { return {s, 0xE0, UInt8(wheel & 0x7F), UInt8(wheel >> 7)}; }
MidiAt pedal(double s, bool down) { return {s, 0xB0, 64, UInt8(down ? 127 : 0)}; }

const std::vector<MidiAt> kOneNote = {on(0.0, 60), off(1.0, 60)};

// Rates and slice lengths vary between scenarios; events fall inside slices, at their
// own frames, so state carried across slices is exercised too.
const std::vector<Scenario> kScenarios = {
    {"construction_44k1_512", 44100.0, 512, {}, kOneNote},
    {"construction_48k_256", 48000.0, 256, {}, kOneNote},
    {"construction_96k_1024", 96000.0, 1024, {}, kOneNote},
    {"dense_grains", 44100.0, 512, {{kParam_GrainSize, 1.0f}, {kParam_GrainDensity, 1.0f}, {kParam_GrainSpeed, 1.0f}},
     kOneNote},
    {"granular_mode", 44100.0, 441, {{kParam_GranularMode, 1.0f}, {kParam_GrainSpeed, 0.7f}, {kParam_GrainDensity, 0.3f}},
     kOneNote},
    {"quantize_high_speed", 44100.0, 512, {{kParam_GrainQuantize, 1.0f}, {kParam_GrainSpeed, 0.95f}}, kOneNote},
    {"grain_reverse_reverse_file", 44100.0, 512, {{kParam_GrainReverse, 1.0f}, {kParam_ReverseFile, 1.0f}},
     {on(0.0, 55), off(1.0, 55)}},
    {"scatter", 44100.0, 512, {{kParam_Magic, 0.6f}, {kParam_GrainSize, 0.5f}}, kOneNote},
    {"ring_modulator", 44100.0, 512, {{kParam_Depth, 0.8f}, {kParam_Smooth, 0.3f}, {kParam_Smear, 0.7f}}, kOneNote},
    // Clip at 1: at middle settings single bins sit on the clip threshold, so the last
    // bit of an FFT (which differs between CPUs) moves whole windows by a percent. The
    // shift (+1100 Hz) puts its bins where truncating and rounding the source differ.
    {"spectral_effect", 44100.0, 512,
     {{kParam_FXDryWet, 0.6f}, {kParam_FrequencyShift, 0.61f}, {kParam_FXSpread, 0.3f}, {kParam_FXDimension, 1.0f}},
     kOneNote},
    {"narrow_loop", 44100.0, 512, {{kParam_GrainSize, 0.3f}}, kOneNote, 1.5, {0.40, 0.43}},
    {"loop_off", 44100.0, 512, {{kParam_Loop, 0.0f}}, kOneNote, 1.5, {0.75, 0.9}},
    {"pitch_bend_sustain", 44100.0, 64, {},
     {on(0.0, 60), bend(0.3, 12288), pedal(0.5, true), bend(0.6, 4096), off(0.7, 60), on(0.8, 67), off(0.9, 67),
      bend(1.0, 8192), pedal(1.2, false)},
     1.6},
    {"six_voices_seventh_steals", 48000.0, 128, {},
     {on(0.0, 48), on(0.1, 55), on(0.2, 60), on(0.3, 64), on(0.4, 67), on(0.5, 71), on(0.7, 74, 120), off(1.1, 48),
      off(1.1, 55), off(1.1, 60), off(1.1, 64), off(1.1, 67), off(1.1, 71), off(1.1, 74)}},
    {"long_release", 44100.0, 512, {{kParam_Attack, 0.01f}, {kParam_Release, 0.1f}}, {on(0.0, 62), off(0.4, 62)}, 2.0},
};

// Four seconds of stereo with something new everywhere: a harmonic chord whose root
// changes every half second and decays within it, a partial gliding up three octaves,
// and noise that is loud in every other half second. The right channel is detuned and
// phase-shifted. Closed forms and a fixed xorshift sequence: the same on every machine.
std::vector<float> goldenSample(double rate)
{
    static constexpr double kRoots[8] = {110.0, 146.83, 130.81, 174.61, 98.0, 164.81, 123.47, 196.0};
    const auto frames = std::size_t(std::lround(4.0 * rate));
    std::vector<float> interleaved(2 * frames);
    for (int c = 0; c < 2; ++c) {
        std::uint32_t noise = c == 0 ? 0x9E3779B9u : 0x7F4A7C15u;
        for (std::size_t i = 0; i < frames; ++i) {
            const double t = double(i) / rate;
            const int segment = std::min(7, int(t * 2.0));
            const double root = kRoots[segment] * (c == 0 ? 1.0 : 1.006);
            double chord = 0.0;
            for (int h = 1; h <= 6; ++h)
                chord += std::sin(2.0 * std::numbers::pi * h * root * t + c * h) / h;
            chord *= std::exp(-3.0 * (t - 0.5 * segment));
            const double glidePhase = 200.0 * 4.0 / std::log(8.0) * (std::pow(8.0, t / 4.0) - 1.0);
            const double glide = std::sin(2.0 * std::numbers::pi * glidePhase + 0.5 * c);
            noise ^= noise << 13;
            noise ^= noise >> 17;
            noise ^= noise << 5;
            const double hiss = (double(noise) / 2147483648.0 - 1.0) * (segment % 2 == 1 ? 0.3 : 0.03);
            interleaved[2 * i + std::size_t(c)] = float(0.3 * chord + 0.2 * glide + hiss);
        }
    }
    return interleaved;
}

std::string expectedPath(const Scenario& s)
{
    return std::string(QUORVEL_SOURCE_DIR) + "/tests/golden/expected/" + s.name + ".txt";
}

class GoldenRenderTest : public QuorvelFixture, public ::testing::WithParamInterface<Scenario> {
protected:
    // The instance is opened on the scenario's own thread instead.
    void SetUp() override {}

    // Opens, plays and closes an instance on the calling thread; the channels rendered.
    std::vector<std::vector<float>> perform(const Scenario& s)
    {
        std::vector<std::vector<float>> sound(2);
        open(Layout{s.rate, 2, s.slice});
        if (HasFatalFailure())
            return sound;
        const std::vector<float> sample = goldenSample(s.rate);
        handOver(sample);
        for (const auto& [id, value] : s.parameters)
            setParameter(id, value);
        // Set again after the parameters, so that Reverse File is taken.
        const double frames = double(sample.size() / 2);
        EXPECT_EQ(setBounds(UInt32(s.loop.first * frames), UInt32(s.loop.second * frames)),
                  kAudioUnitErr_InvalidProperty);

        const auto total = UInt32(std::lround(s.seconds * s.rate));
        std::size_t next = 0;
        for (UInt32 done = 0; done < total; done += s.slice) {
            const UInt32 n = std::min(s.slice, total - done);
            // The events of a slice go in before it, at its first frame: the stored
            // fingerprints were made that way, before the framework played an event at
            // the offset it is sent with.
            for (; next < s.performance.size(); ++next) {
                const MidiAt& e = s.performance[next];
                const auto at = UInt32(std::lround(e.seconds * s.rate));
                if (at >= done + n)
                    break;
                EXPECT_EQ(MusicDeviceMIDIEvent(unit, e.status, e.data1, e.data2, 0), noErr);
            }
            EXPECT_EQ(render(n), noErr) << "slice at frame " << done;
            for (UInt32 c = 0; c < 2; ++c)
                sound[c].insert(sound[c].end(), out->channel(c), out->channel(c) + n);
        }
        close();
        return sound;
    }
};

TEST_P(GoldenRenderTest, MatchesTheStoredFingerprint)
{
    const Scenario& s = GetParam();
    std::vector<std::vector<float>> sound;
    // The random stream is per thread and seeded at its first use there: a fresh thread
    // makes the render independent of which tests ran before.
    std::thread player([&] { sound = perform(s); });
    player.join();
    ASSERT_FALSE(HasFailure());

    for (std::size_t c = 0; c < sound.size(); ++c)
        for (std::size_t i = 0; i < sound[c].size(); ++i)
            ASSERT_TRUE(std::isfinite(sound[c][i])) << "channel " << c << ", frame " << i << ": " << sound[c][i];

    const Fingerprint actual = Fingerprint::of(sound, std::size_t(std::lround(s.rate / 100.0)));
    ASSERT_GT(actual.overallRms(), 1e-3) << "the scenario renders (nearly) silence and would guard nothing";

    const std::string path = expectedPath(s);
    const char* update = std::getenv("QUORVEL_UPDATE_GOLDEN");
    if (update != nullptr && std::string(update) == "1") {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file << actual.text(std::string("Golden render '") + s.name + "': 10 ms windows");
        ASSERT_TRUE(file.good()) << "could not write " << path;
        return;
    }

    std::ifstream file(path, std::ios::binary);
    ASSERT_TRUE(file.good()) << "no expected fingerprint " << path
                             << "; run the test with QUORVEL_UPDATE_GOLDEN=1 to write it";
    std::ostringstream text;
    text << file.rdbuf();
    std::string error;
    const std::optional<Fingerprint> expected = Fingerprint::parse(text.str(), error);
    ASSERT_TRUE(expected.has_value()) << path << ": " << error
                                      << "; rewrite it with QUORVEL_UPDATE_GOLDEN=1 if the render is right";

    const double tolerance = kRelativeTolerance * expected->overallRms();
    if (const auto mismatch = compareFingerprints(*expected, actual, s.rate, tolerance))
        FAIL() << s.name << ": " << *mismatch << ". If the change of sound is intended, rewrite the expected files "
               << "with QUORVEL_UPDATE_GOLDEN=1 (tests/golden/README.md).";
}

INSTANTIATE_TEST_SUITE_P(Scenarios, GoldenRenderTest, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });

} // namespace
} // namespace qtest
