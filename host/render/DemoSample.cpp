#include "host/render/DemoSample.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace quorvel {

namespace {

// A sawtooth with its discontinuity smoothed by a polynomial band-limited step, so the
// upper partials do not fold back into audible aliases.
class Saw {
public:
    Saw(double frequency, double rate, double phase) : step_(frequency / rate), phase_(phase) {}

    double next()
    {
        double value = 2.0 * phase_ - 1.0;
        value -= blep(phase_);
        phase_ += step_;
        if (phase_ >= 1.0)
            phase_ -= 1.0;
        return value;
    }

private:
    double blep(double t) const
    {
        if (t < step_) {
            t /= step_;
            return t + t - t * t - 1.0;
        }
        if (t > 1.0 - step_) {
            t = (t - 1.0) / step_;
            return t * t + t + t + 1.0;
        }
        return 0.0;
    }

    double step_;
    double phase_;
};

// Chamberlin state-variable filter, band-pass output; stable for the centre
// frequencies used here (well below rate / 6).
class BandPass {
public:
    double process(double in, double centre, double rate, double damping)
    {
        const double f = 2.0 * std::sin(std::numbers::pi * centre / rate);
        low_ += f * band_;
        const double high = in - low_ - damping * band_;
        band_ += f * high;
        return band_;
    }

private:
    double low_ = 0.0;
    double band_ = 0.0;
};

// xorshift32: a fixed, portable noise sequence.
class Noise {
public:
    explicit Noise(std::uint32_t seed) : state_(seed) {}
    double next()
    {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return double(state_) / 2147483648.0 - 1.0;
    }

private:
    std::uint32_t state_;
};

struct Channel {
    std::vector<Saw> saws;
    BandPass formant;
    Noise noise;
    double sweepPhase;
};

Channel makeChannel(double rate, double detuneCents, double sweepPhase, std::uint32_t seed)
{
    // A2, E3, G3, C4, E4: a minor seventh chord spread over two octaves.
    static constexpr double kChord[] = {110.0, 164.814, 195.998, 261.626, 329.628};
    Channel channel{{}, {}, Noise(seed), sweepPhase};
    double phase = 0.0;
    for (double f : kChord) {
        for (double cents : {-detuneCents, detuneCents}) {
            channel.saws.emplace_back(f * std::pow(2.0, cents / 1200.0), rate, phase);
            phase = std::fmod(phase + 0.37, 1.0);
        }
    }
    return channel;
}

} // namespace

std::vector<float> synthesiseDemoSample(double rate)
{
    const auto frames = std::size_t(std::lround(kDemoSampleSeconds * rate));
    std::vector<double> mix(frames * 2);
    Channel channels[2] = {makeChannel(rate, 7.0, 0.0, 0x9E3779B9u), makeChannel(rate, 11.0, 0.6, 0x85EBCA6Bu)};

    for (int c = 0; c < 2; ++c) {
        Channel& ch = channels[c];
        double noiseLow = 0.0;
        for (std::size_t i = 0; i < frames; ++i) {
            const double t = double(i) / rate;
            const double progress = t / kDemoSampleSeconds;

            double chord = 0.0;
            for (Saw& saw : ch.saws)
                chord += saw.next();
            chord /= double(ch.saws.size());

            // The formant glides 250 Hz -> 2.8 kHz -> 400 Hz on an exponential scale,
            // with a slow wobble that differs between the channels.
            const double sweep = std::sin(std::numbers::pi * progress);
            const double wobble = 0.25 * std::sin(2.0 * std::numbers::pi * (1.3 * t + ch.sweepPhase));
            const double centre = 250.0 * std::pow(2.0, 3.5 * sweep + wobble - 0.7 * progress);
            const double voiced = ch.formant.process(chord, centre, rate, 0.25);

            // Noise, darkened by a one-pole low-pass, swelling in the middle.
            noiseLow += 0.2 * (ch.noise.next() - noiseLow);
            const double breath = noiseLow * 0.5 * std::pow(std::sin(std::numbers::pi * progress), 2.0);

            const double fadeIn = std::min(1.0, t / 0.05);
            const double fadeOut = std::min(1.0, (kDemoSampleSeconds - t) / 0.2);
            const double tremolo = 1.0 + 0.15 * std::sin(2.0 * std::numbers::pi * 4.5 * t + c);
            mix[2 * i + std::size_t(c)] = (0.35 * chord + 0.9 * voiced + breath) * fadeIn * fadeOut * tremolo;
        }
    }

    double peak = 0.0;
    for (double v : mix)
        peak = std::max(peak, std::abs(v));
    const double scale = peak > 0.0 ? 0.7 / peak : 0.0;
    std::vector<float> samples(mix.size());
    std::transform(mix.begin(), mix.end(), samples.begin(), [scale](double v) { return float(v * scale); });
    return samples;
}

} // namespace quorvel
