/*
 * Prepares what the quorvel tests run on and reads back what a run leaves behind. Child processes
 * and in-process sessions take the same server name, client name and config folder from the
 * fixture's fields, so the checks can look ports and files up by those names. A state is written
 * and read through a real instance rather than by hand, which means writeSampleAndState must have
 * run before statePath is passed to anything.
 */
#include "StandaloneFixture.h"

#include <cstdlib>

#include "../render/SoundFiles.h"
#include "host/common/QuorvelInstance.h"
#include "plugin/QuorvelParameters.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quorvel::test {

StandaloneFixture::StandaloneFixture() {}

std::unique_ptr<ChildProcess> StandaloneFixture::startQuorvel(const std::vector<std::string>& arguments, bool window)
{
    std::vector<std::string> all = {"--name", quorvelClient};
    if (!window)
        all.push_back("--no-gui");
    all.insert(all.end(), arguments.begin(), arguments.end());
    return std::make_unique<ChildProcess>(
        QUORVEL_STANDALONE_PROGRAM, all,
        std::map<std::string, std::string>{{"JACK_DEFAULT_SERVER", server.name()},
                                           {"XDG_CONFIG_HOME", configHome()},
                                           {"QT_QPA_PLATFORM", "offscreen"}},
        dir.path().string());
}

bool StandaloneFixture::waitForQuorvel(ChildProcess& quorvel, jack_client_t* client)
{
    // A process that has ended also stops the wait, so an early exit fails at once instead of
    // using up the timeout; the running() after the wait turns that case into false.
    return waitFor([&] {
        if (!quorvel.running())
            return true;
        // The line comes once the state is restored and the client is active.
        return quorvel.err().find("quorvel: playing as JACK client") != std::string::npos &&
               jack_port_by_name(client, quorvelPort("midi_in").c_str()) != nullptr;
    }) && quorvel.running();
}

void StandaloneFixture::useInProcess()
{
    ::setenv("JACK_DEFAULT_SERVER", server.name().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", configHome().c_str(), 1);
}

StandaloneOptions StandaloneFixture::inProcessOptions() const
{
    StandaloneOptions o;
    o.connectOutputs = false;
    o.clientName = quorvelClient;
    return o;
}

void StandaloneFixture::writeSampleAndState()
{
    // A sine with a few partials, so that every grain has something to play.
    std::vector<float> samples(2 * JackTestServer::kRate);
    // The samples are interleaved, left then right: frame 1 fills indexes 2 and 3, and the vector
    // holds twice as many floats as frames.
    for (std::size_t i = 0; i < samples.size() / 2; ++i) {
        const double t = double(i) / JackTestServer::kRate;
        samples[2 * i] = float(0.5 * std::sin(2 * M_PI * 220 * t) + 0.2 * std::sin(2 * M_PI * 660 * t));
        samples[2 * i + 1] = float(0.5 * std::sin(2 * M_PI * 330 * t));
    }
    writeStereoFloatWav(samplePath, JackTestServer::kRate, samples);

    QuorvelInstance instance;
    ASSERT_TRUE(instance.open()) << instance.error();
    ASSERT_TRUE(instance.initialize(JackTestServer::kRate, JackTestServer::kPeriod)) << instance.error();
    // The loop's end counts frames, not floats, hence half the vector's size.
    ASSERT_TRUE(instance.handOverSample(samples, samplePath, LoopRange{0, std::uint32_t(samples.size() / 2)}))
        << instance.error();
    ASSERT_TRUE(instance.setParameter(kParam_Volume, kStateVolume));
    ASSERT_TRUE(instance.saveState(statePath)) << instance.error();
}

double rms(const float* samples, std::size_t count)
{
    double sum = 0.0;
    for (std::size_t i = 0; i < count; ++i)
        sum += double(samples[i]) * samples[i];
    return count > 0 ? std::sqrt(sum / double(count)) : 0.0;
}

RestoredState readState(const std::string& path)
{
    RestoredState state;
    QuorvelInstance instance;
    // A failure at any of these steps returns the default state, whose ok is false.
    if (!instance.open() || !instance.initialize(JackTestServer::kRate, JackTestServer::kPeriod) ||
        !instance.restoreState(path))
        return state;
    const auto volume = instance.parameter(kParam_Volume);
    const auto sample = instance.samplePath();
    // Both values must be present; the defaults below only fill in for a missing one.
    state.ok = volume && sample;
    state.volume = volume.value_or(0.0f);
    state.samplePath = sample.value_or("");
    return state;
}

} // namespace quorvel::test
