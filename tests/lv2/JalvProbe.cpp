// lv2_jalv_probe JALV LV2_PATH WORK_DIR: plays Quorvel.lv2 in jalv on the JACK server
// named by JACK_DEFAULT_SERVER (a dummy one the test started). It writes a sample and
// a saved state naming it, starts `jalv -l` on that state, connects a MIDI output to
// the plug-in's control port and its audio outputs to two inputs of its own, and
// checks that the plug-in is silent before a note and sounds once the note is played.
// Exit 0 when it does; otherwise one line saying what went wrong.

#include <jack/jack.h>
#include <jack/midiport.h>
#include <sndfile.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Probe {
    jack_port_t* midiOut = nullptr;
    jack_port_t* in[2] = {nullptr, nullptr};
    std::atomic<int> pendingStatus{0};  // a note message to send in the next cycle, 0 for none
    std::atomic<float> peak{0.0f};
    std::atomic<long> cycles{0};
};

int process(jack_nframes_t frames, void* arg)
{
    auto* probe = static_cast<Probe*>(arg);
    void* midi = jack_port_get_buffer(probe->midiOut, frames);
    jack_midi_clear_buffer(midi);
    if (const int status = probe->pendingStatus.exchange(0); status != 0) {
        const jack_midi_data_t message[3] = {jack_midi_data_t(status), 60, jack_midi_data_t(status == 0x90 ? 100 : 0)};
        jack_midi_event_write(midi, 0, message, 3);
    }
    float peak = probe->peak.load(std::memory_order_relaxed);
    for (jack_port_t* port : probe->in) {
        const auto* samples = static_cast<const float*>(jack_port_get_buffer(port, frames));
        for (jack_nframes_t i = 0; i < frames; ++i)
            peak = std::max(peak, std::fabs(samples[i]));
    }
    probe->peak.store(peak, std::memory_order_relaxed);
    probe->cycles.fetch_add(1, std::memory_order_release);
    return 0;
}

// Polls until `condition` holds; false if it did not within `seconds`.
template <typename Condition> bool waitUntil(Condition condition, std::chrono::duration<double> seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + seconds;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

int failure(const std::string& line)
{
    std::fprintf(stderr, "lv2_jalv_probe: %s\n", line.c_str());
    return 1;
}

bool writeSample(const fs::path& path)
{
    constexpr int kRate = 48000;
    std::vector<float> data(2 * kRate);
    for (int i = 0; i < kRate; ++i)
        data[2 * i] = data[2 * i + 1] = float(0.5 * std::sin(2 * M_PI * 220.0 * i / kRate));
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr)
        return false;
    sf_writef_float(file, data.data(), kRate);
    return sf_close(file) == 0;
}

// A saved state as jalv -l reads it: the sample and nothing else.
bool writeState(const fs::path& dir, const fs::path& sample)
{
    const char* prefixes = "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
                           "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                           "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                           "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
                           "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n\n";
    std::ofstream manifest(dir / "manifest.ttl");
    manifest << prefixes << "<state.ttl>\n    a pset:Preset ;\n    lv2:appliesTo <https://quorvel.org/lv2/quorvel> ;\n"
             << "    rdfs:seeAlso <state.ttl> .\n";
    std::ofstream state(dir / "state.ttl");
    state << prefixes << "<>\n    a pset:Preset ;\n    lv2:appliesTo <https://quorvel.org/lv2/quorvel> ;\n"
          << "    state:state [\n        <https://quorvel.org/lv2/quorvel#sample> \"" << sample.string()
          << "\"^^atom:Path\n    ] .\n";
    return bool(manifest) && bool(state);
}

std::string findPort(jack_client_t* client, const char* suffix)
{
    std::string found;
    if (const char** ports = jack_get_ports(client, suffix, nullptr, 0)) {
        if (ports[0] != nullptr)
            found = ports[0];
        jack_free(ports);
    }
    return found;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4)
        return failure("usage: lv2_jalv_probe JALV LV2_PATH WORK_DIR");
    const std::string jalv = argv[1];
    const fs::path work = argv[3];
    fs::create_directories(work / "state");
    const fs::path sample = work / "sine.wav";
    if (!writeSample(sample) || !writeState(work / "state", sample))
        return failure("could not write the sample and state into " + work.string());

    jack_client_t* client = nullptr;
    for (int attempt = 0; attempt < 100 && client == nullptr; ++attempt) {
        client = jack_client_open("quorvel-probe", JackNoStartServer, nullptr);
        if (client == nullptr)
            std::this_thread::sleep_for(100ms);
    }
    if (client == nullptr)
        return failure("no JACK server to connect to");

    Probe probe;
    probe.midiOut = jack_port_register(client, "midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    probe.in[0] = jack_port_register(client, "in_left", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    probe.in[1] = jack_port_register(client, "in_right", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    jack_set_process_callback(client, process, &probe);
    if (jack_activate(client) != 0)
        return failure("could not activate the probe's JACK client");

    // jalv reads commands from its standard input; a pipe kept open keeps it running.
    int input[2];
    if (pipe(input) != 0)
        return failure("no pipe for jalv's input");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_addclose(&actions, input[1]);
    setenv("LV2_PATH", argv[2], 1);
    const std::string load = (work / "state").string();
    const char* args[] = {jalv.c_str(), "-x", "-n", "quorvel-jalv", "-l", load.c_str(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, jalv.c_str(), &actions, nullptr, const_cast<char**>(args), environ) != 0)
        return failure("could not start " + jalv);
    close(input[0]);

    // jalv ends on SIGTERM with status 0; anything else (a sanitizer's report in a
    // build that has them) fails the test.
    auto stop = [&](const std::string& why) {
        close(input[1]);
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
        jack_client_close(client);
        if (!why.empty())
            return failure(why);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return failure("jalv ended with status " + std::to_string(status) + " (see its output above)");
        return 0;
    };

    std::string control, left, right;
    for (int attempt = 0; attempt < 200 && (control.empty() || left.empty() || right.empty()); ++attempt) {
        std::this_thread::sleep_for(50ms);
        control = findPort(client, "quorvel-jalv:control");
        left = findPort(client, "quorvel-jalv:out_left");
        right = findPort(client, "quorvel-jalv:out_right");
    }
    if (control.empty() || left.empty() || right.empty())
        return stop("jalv did not show the plug-in's control and audio ports");
    // jalv registers its ports before it activates, and connections wait for that.
    auto connect = [&](const std::string& from, const std::string& to) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            const int result = jack_connect(client, from.c_str(), to.c_str());
            if (result == 0 || result == EEXIST)
                return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    };
    if (!connect(jack_port_name(probe.midiOut), control) || !connect(left, jack_port_name(probe.in[0])) ||
        !connect(right, jack_port_name(probe.in[1])))
        return stop("could not connect to jalv's ports");

    // Some cycles through the connections with no note: silence, whether or not the
    // worker has decoded the state's sample yet.
    const long connected = probe.cycles.load();
    if (!waitUntil([&] { return probe.cycles.load() > connected + 40; }, 20s))
        return stop("the JACK server ran no cycles after the connections were made");
    const float before = probe.peak.load();

    // The held note sounds as soon as the sample is in, which may take a while on a
    // busy machine.
    probe.pendingStatus = 0x90;
    const bool sounded = waitUntil([&] { return probe.peak.load() >= 0.01f; }, 20s);
    const float during = probe.peak.load();
    probe.pendingStatus = 0x80;
    if (!waitUntil([&] { return probe.pendingStatus.load() == 0; }, 20s))
        return stop("the probe's cycles stopped before its note-off went out");

    if (before != 0.0f)
        return stop("the plug-in sounded before any note (peak " + std::to_string(before) + ")");
    if (!sounded)
        return stop("the plug-in stayed silent for 20 s after a note-on (peak " + std::to_string(during) + ")");
    std::printf("jalv played Quorvel.lv2: silent before the note, peak %.3f after it\n", double(during));
    return stop("");
}
