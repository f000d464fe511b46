// quorvel --no-gui end to end, against a JACK server of the test's own.

#include "JackProbe.h"
#include "StandaloneFixture.h"

#include "host/common/QuorvelInstance.h"
#include "platform/cf/CFData.h"
#include "platform/cf/CFDictionary.h"
#include "platform/cf/CFString.h"
#include "platform/cf/PropertyList.h"
#include "../render/SoundFiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#include <thread>

namespace quorvel::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// The names of the ports connected to a port, as the given client sees them. The result is empty
// both for a port that does not exist and for one without connections, so a caller that expects
// none should know that the port is there.
std::vector<std::string> connectionsOf(jack_client_t* client, const std::string& port)
{
    std::vector<std::string> names;
    jack_port_t* p = jack_port_by_name(client, port.c_str());
    if (p == nullptr)
        return names;
    if (const char** connections = jack_port_get_all_connections(client, p)) {
        for (const char** c = connections; *c != nullptr; ++c)
            names.emplace_back(*c);
        // JACK hands the array over to the caller; the names were copied into strings above, so
        // they outlive it.
        jack_free(connections);
    }
    return names;
}

class StandaloneJackTest : public ::testing::Test, public StandaloneFixture {
protected:
    // A fatal failure in SetUp keeps the test body from running, so the tests can use the server
    // without asking again.
    void SetUp() override { ASSERT_TRUE(server.ready()) << "jackd did not start:\n" << server.log(); }
};

// The client, its three ports and the connections to the playback ports; a signal
// ends it cleanly and leaves the state for the next start.
class PortsAndSignal : public StandaloneJackTest, public ::testing::WithParamInterface<int> {};

TEST_P(PortsAndSignal, PortsAppearAndConnectToPlaybackAndTheSignalQuitsCleanly)
{
    // A client of the test's own looks at the ports from outside. It stays open past quorvel's
    // exit, because the check that the ports are gone goes through it too.
    jack_client_t* observer = server.openClient("observer");
    ASSERT_NE(observer, nullptr);
    auto quorvel = startQuorvel({});
    ASSERT_TRUE(waitForQuorvel(*quorvel, observer)) << quorvel->err();

    struct Expected {
        std::string port;
        const char* type;
        unsigned long direction;
        const char* connectedTo;
    };
    // The MIDI input has no expected connection here, so the null pointer skips the connection
    // check for it.
    for (const Expected& e : {Expected{quorvelPort("out_left"), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, "system:playback_1"},
                              Expected{quorvelPort("out_right"), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, "system:playback_2"},
                              Expected{quorvelPort("midi_in"), JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, nullptr}}) {
        jack_port_t* port = jack_port_by_name(observer, e.port.c_str());
        ASSERT_NE(port, nullptr) << e.port;
        EXPECT_STREQ(jack_port_type(port), e.type) << e.port;
        // The flags are a bit mask that can hold more than the direction, so only the direction's
        // bit is tested.
        EXPECT_TRUE(jack_port_flags(port) & e.direction) << e.port;
        if (e.connectedTo != nullptr) {
            // Polled, because the connections may come after the ports are there. The comparison
            // is with the whole list: a second connection next to the expected one would fail as
            // well.
            EXPECT_TRUE(waitFor([&] { return connectionsOf(observer, e.port) == std::vector<std::string>{e.connectedTo}; }))
                << e.port;
        }
    }

    EXPECT_EQ(quorvel->stop(GetParam()), 0) << quorvel->err();
    EXPECT_EQ(jack_port_by_name(observer, quorvelPort("midi_in").c_str()), nullptr) << "the client is gone";
    EXPECT_TRUE(std::filesystem::exists(autosavePath()));
    jack_client_close(observer);
}

// The generator gives each case its signal's name, so a failure reads SIGINT or SIGTERM instead of
// an index.
INSTANTIATE_TEST_SUITE_P(Signals, PortsAndSignal, ::testing::Values(SIGINT, SIGTERM),
                         [](const auto& info) { return info.param == SIGINT ? "SIGINT" : "SIGTERM"; });

TEST_F(StandaloneJackTest, WithItsWindowTooASignalQuitsCleanlyAndKeepsTheState)
{
    jack_client_t* observer = server.openClient("observer");
    ASSERT_NE(observer, nullptr);
    // The second argument leaves out --no-gui, so the signal has to end a process that runs its
    // window on Qt's offscreen platform.
    auto quorvel = startQuorvel({"--no-connect"}, true);
    ASSERT_TRUE(waitForQuorvel(*quorvel, observer)) << quorvel->err();
    EXPECT_EQ(quorvel->stop(SIGTERM), 0) << quorvel->err();
    EXPECT_TRUE(std::filesystem::exists(autosavePath()));
    jack_client_close(observer);
}

TEST_F(StandaloneJackTest, NoConnectLeavesTheOutputsAlone)
{
    jack_client_t* observer = server.openClient("observer");
    ASSERT_NE(observer, nullptr);
    auto quorvel = startQuorvel({"--no-connect"});
    ASSERT_TRUE(waitForQuorvel(*quorvel, observer)) << quorvel->err();
    // A connection that must not appear cannot be waited for, so this gives an unwanted one 200 ms
    // to show up before the lists are checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(connectionsOf(observer, quorvelPort("out_left")).empty());
    EXPECT_TRUE(connectionsOf(observer, quorvelPort("out_right")).empty());
    EXPECT_EQ(quorvel->stop(SIGTERM), 0) << quorvel->err();
    jack_client_close(observer);
}

// The reference: the same instrument, state and note through the instance API in slices
// cut where JACK's periods and the note cut them, on a thread of its own (every render
// thread starts its own random stream, as the JACK process thread does).
std::vector<float> referenceRender(const std::string& statePath, std::uint32_t noteOffset, std::size_t frames,
                                   std::vector<float>* rightOut)
{
    std::vector<float> left(frames), right(frames);
    // The assertions return from the lambda only. After a failure the buffers keep their zeros
    // from there on, and the caller's check that the reference sounds catches a silent one. The
    // join completes both buffers before they are copied out.
    std::thread([&] {
        QuorvelInstance instance;
        ASSERT_TRUE(instance.open() && instance.initialize(JackTestServer::kRate, JackTestServer::kPeriod) &&
                    instance.restoreState(statePath))
            << instance.error();
        std::uint64_t time = 1'000'000;
        // The frames before the note are rendered as a slice of their own, so that the MIDI
        // message falls exactly between two renders, at frame noteOffset.
        ASSERT_TRUE(instance.render(time, noteOffset, left.data(), right.data()));
        time += noteOffset;
        ASSERT_TRUE(instance.sendMidi(MidiMessage{0x90, 60, 100}));
        std::size_t done = noteOffset;
        // The first slice after the note only fills up the period it began in; whole periods
        // follow. With a period of 256 and an offset of 100, the slices are 100, 156, 256, 256 and
        // so on.
        std::uint32_t slice = JackTestServer::kPeriod - noteOffset;
        while (done < frames) {
            // Cuts the last slice at the end of the buffers. For 24000 frames in periods of 256,
            // 93 periods give 23808 frames and the last slice is 192.
            slice = std::uint32_t(std::min<std::size_t>(slice, frames - done));
            ASSERT_TRUE(instance.render(time, slice, left.data() + done, right.data() + done));
            done += slice;
            time += slice;
            slice = JackTestServer::kPeriod;
        }
    }).join();
    *rightOut = right;
    return left;
}

TEST_F(StandaloneJackTest, MidiNotesSoundFromTheirFrameAndABufferSizeChangeKeepsTheSample)
{
    writeSampleAndState();
    NoteSender sender(server.openClient("sender"));
    OutputCapture capture(server.openClient("capture"), 8.0, JackTestServer::kRate);
    jack_client_t* control = server.openClient("control");
    ASSERT_NE(control, nullptr);

    // With --no-connect the outputs stay free, and the control client joins them to the capture
    // below. The MIDI side is left to quorvel's own --midi-connect, which the wait for
    // sender.connected() puts to the test.
    auto quorvel = startQuorvel({"--no-connect", "--state", statePath, "--midi-connect", sender.portName()});
    ASSERT_TRUE(waitForQuorvel(*quorvel, control)) << quorvel->err();
    ASSERT_TRUE(waitFor([&] { return sender.connected(); })) << quorvel->err();
    ASSERT_EQ(jack_connect(control, quorvelPort("out_left").c_str(), capture.leftPort().c_str()), 0);
    ASSERT_EQ(jack_connect(control, quorvelPort("out_right").c_str(), capture.rightPort().c_str()), 0);

    // A note 100 frames into a period: the first period is silent up to there and the
    // sound from there on is the instrument's, frame for frame.
    constexpr std::uint32_t kOffset = 100;
    constexpr std::size_t kFrames = JackTestServer::kRate / 2;
    capture.start();
    // Lets a few periods be recorded first, so that the note's period lies inside the recording
    // and findCycle can look it up.
    ASSERT_TRUE(waitFor([&] { return capture.cyclesRecorded() > 4; }));
    const jack_nframes_t noteCycle = sender.send(0x90, 60, 100, kOffset);
    // Waits for the periods that kFrames fills plus 8 spare ones, for the rounding down and the
    // delay until the note goes out. With 24000 frames and a period of 256 that is 4 + 93 + 8 =
    // 105.
    ASSERT_TRUE(waitFor([&] { return capture.cyclesRecorded() > 4 + kFrames / JackTestServer::kPeriod + 8; }, 20.0));
    // The note ends only after the compared frames have been recorded, since the reference never
    // sends a note-off.
    sender.send(0x80, 60, 0, 0);
    capture.stop();

    const OutputCapture::Cycle* first = capture.findCycle(noteCycle);
    ASSERT_NE(first, nullptr) << "the capture saw the note's period";
    // The loops below read through raw pointers, so the whole compared range must lie inside the
    // recording.
    ASSERT_LE(first->offset + kFrames, capture.left().size());
    std::vector<float> referenceRight;
    const std::vector<float> referenceLeft = referenceRender(statePath, kOffset, kFrames, &referenceRight);
    // Without this, a silent reference would match a silent capture and the comparison would prove
    // nothing.
    ASSERT_GT(rms(referenceLeft.data(), kFrames), 1e-3) << "the reference plays the sample";
    const float* left = capture.left().data() + first->offset;
    const float* right = capture.right().data() + first->offset;
    for (std::size_t i = 0; i < kOffset; ++i)
        ASSERT_EQ(left[i], 0.0f) << "before the note, frame " << i;
    std::size_t mismatches = 0;
    std::size_t firstMismatch = kFrames;
    for (std::size_t i = 0; i < kFrames; ++i) {
        // The floats are compared exactly, without a tolerance. That holds only while the
        // reference uses the same slices, the same state and a fresh thread, so a change to
        // referenceRender's slicing can break it.
        if (left[i] != referenceLeft[i] || right[i] != referenceRight[i]) {
            firstMismatch = std::min(firstMismatch, i);
            ++mismatches;
        }
    }
    // The mismatches are counted rather than asserted one by one, so a failure reports their
    // number and the first frame instead of thousands of lines.
    EXPECT_EQ(mismatches, 0u) << "frames that differ from the instance API's render of the same note, the first "
                              << firstMismatch << " frames after the period's start";

    // A new buffer size: the instrument is initialised again for it and still holds
    // its sample (without one it would be silent).
    ASSERT_EQ(jack_set_buffer_size(control, 512), 0);
    // This shows only that the server has changed its period; the wait after it is for quorvel
    // itself, and a note sent between the two could be lost.
    ASSERT_TRUE(waitFor([&] { return jack_get_buffer_size(control) == 512; }));
    // Until the control thread has initialised the instrument again, the periods are
    // silent and their MIDI is dropped; quorvel says when it is done.
    ASSERT_TRUE(waitFor([&] {
        return quorvel->err().find("JACK now runs at 48000 Hz with 512 frames per period") != std::string::npos;
    })) << quorvel->err();
    capture.start();
    // Read after the capture has started, so that the wait below asks for 30 further periods: more
    // than the 20 checked, with room for the note's delay.
    const std::size_t before = capture.cyclesRecorded();
    const jack_nframes_t secondNote = sender.send(0x90, 67, 100, 300);
    ASSERT_TRUE(waitFor([&] { return capture.cyclesRecorded() > before + 30; }, 20.0));
    sender.send(0x80, 67, 0, 0);
    capture.stop();
    const OutputCapture::Cycle* second = capture.findCycle(secondNote);
    ASSERT_NE(second, nullptr);
    // The recorded period itself has the new length, so the 300-frame offset is measured within a
    // 512-frame period.
    EXPECT_EQ(second->frames, 512u);
    const std::size_t soundFrames = 20 * 512;
    ASSERT_LE(second->offset + soundFrames, capture.left().size());
    for (std::size_t i = 0; i < 300; ++i)
        ASSERT_EQ(capture.left()[second->offset + i], 0.0f) << "before the second note, frame " << i;
    // Only the part after the note's frame is measured, 10240 - 300 = 9940 frames, so the silence
    // before it does not lower the level. This note has no exact reference; it only has to sound.
    EXPECT_GT(rms(capture.left().data() + second->offset + 300, soundFrames - 300), 1e-3)
        << "the note after the buffer-size change sounds";

    EXPECT_EQ(quorvel->stop(SIGTERM), 0) << quorvel->err();
    // Read once the process has ended, so the file is the one left by its exit and nothing is
    // still writing it.
    const RestoredState saved = readState(autosavePath());
    ASSERT_TRUE(saved.ok);
    EXPECT_EQ(saved.volume, kStateVolume);
    EXPECT_EQ(saved.samplePath, samplePath);
    jack_client_close(control);
}

TEST_F(StandaloneJackTest, TheLastStateIsRestoredAtTheNextStart)
{
    writeSampleAndState();
    jack_client_t* observer = server.openClient("observer");
    ASSERT_NE(observer, nullptr);

    auto first = startQuorvel({"--no-connect", "--state", statePath});
    ASSERT_TRUE(waitForQuorvel(*first, observer)) << first->err();
    ASSERT_EQ(first->stop(SIGTERM), 0) << first->err();
    // With this file gone, the second run can get the volume and the sample only from the last
    // state.
    std::filesystem::remove(statePath);

    // Started without --state, it comes back with the volume and the sample of the last run.
    auto second = startQuorvel({"--no-connect"});
    ASSERT_TRUE(waitForQuorvel(*second, observer)) << second->err();
    // Removed while the second run is up, so the file read below must have been written by that
    // run out of what it restored. Otherwise the first run's file would pass the checks by itself.
    std::filesystem::remove(autosavePath());
    ASSERT_EQ(second->stop(SIGTERM), 0) << second->err();
    const RestoredState saved = readState(autosavePath());
    ASSERT_TRUE(saved.ok);
    EXPECT_EQ(saved.volume, kStateVolume);
    EXPECT_EQ(saved.samplePath, samplePath);
    jack_client_close(observer);
}

TEST_F(StandaloneJackTest, AMissingSampleIsAMessageNotAFailure)
{
    writeSampleAndState();
    std::filesystem::remove(samplePath);
    jack_client_t* observer = server.openClient("observer");
    ASSERT_NE(observer, nullptr);
    auto quorvel = startQuorvel({"--no-connect", "--state", statePath});
    ASSERT_TRUE(waitForQuorvel(*quorvel, observer)) << quorvel->err();
    EXPECT_EQ(quorvel->stop(SIGTERM), 0);
    // The message is looked for after the exit, when the output is complete; the exit status of 0
    // above shows that the missing sample did not count as an error.
    EXPECT_THAT(quorvel->err(), HasSubstr("quorvel: --state: the sample '" + samplePath + "' is missing"));
    const RestoredState saved = readState(autosavePath());
    ASSERT_TRUE(saved.ok);
    EXPECT_EQ(saved.volume, kStateVolume) << "the rest of the state was restored";
    EXPECT_EQ(saved.samplePath, samplePath) << "the missing sample stays named, for when it is back";

    // Back in its place, it plays again from the last state.
    writeSampleAndState();
    // No --state here: the path of the sample comes from the last state, which kept it although
    // the file was missing.
    auto again = startQuorvel({"--no-connect"});
    ASSERT_TRUE(waitForQuorvel(*again, observer)) << again->err();
    EXPECT_EQ(again->stop(SIGTERM), 0);
    EXPECT_THAT(again->err(), Not(HasSubstr("missing")));
    jack_client_close(observer);
}

// The instrument's memory grows with the rate: a server outside the rates it plays is
// refused in one line that names the rate and the limits, before anything is made.
TEST(StandaloneOnAServerAtAnOddRate, RatesOutsideTheLimitsAreRefusedInOneLine)
{
    // One rate below the lower limit and one above the upper one. Each gets a server, a config
    // folder and a process of its own.
    for (const auto& [rate, period] : {std::pair{4000, 256}, {1000000, 4096}}) {
        SCOPED_TRACE(rate);
        ScratchFolder dir;
        JackTestServer server(dir.path().string(), rate, period);
        ASSERT_TRUE(server.ready()) << server.log();
        ChildProcess quorvel(QUORVEL_STANDALONE_PROGRAM, {"--no-gui"},
                             {{"JACK_DEFAULT_SERVER", server.name()}, {"XDG_CONFIG_HOME", dir.file("config")}},
                             dir.path().string());
        EXPECT_EQ(quorvel.wait(), 1);
        const std::string err = quorvel.err();
        EXPECT_THAT(err, HasSubstr("runs at " + std::to_string(rate) + " Hz"));
        EXPECT_THAT(err, HasSubstr("outside what Quorvel plays (8000 to 768000 Hz)"));
        // Exactly one newline: neither a second message nor further output may come with the
        // refusal.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
}

// The files quorvel keeps between runs are the user's: a last state it cannot apply now
// (saved by a newer version with one more parameter, or unreadable for the moment) is
// moved aside under a dated name before this run's state is saved, never written over.
class RefusedLastState : public StandaloneJackTest, public ::testing::WithParamInterface<const char*> {};

// Each cause puts a different last state in place before quorvel starts; the run and the checks
// after it are shared, except for how the file set aside is compared.
TEST_P(RefusedLastState, IsKeptAsideAndSaidSoNotOverwritten)
{
    writeSampleAndState();
    // No run has created the folder yet, and the last state has to be in it before the first
    // start.
    std::filesystem::create_directories(configHome() + "/quorvel");
    const std::string cause = GetParam();
    std::string original;
    if (cause == std::string("newer")) {
        // One more parameter than this version knows (id 21).
        std::string error;
        CFPropertyListRef tree = PropertyList::readFile(statePath, &error);
        ASSERT_NE(tree, nullptr) << error;
        // The copy keeps its own hold on the values, so the tree can be released right after it.
        CFMutableDictionaryRef state =
            CFDictionaryCreateMutableCopy(nullptr, 0, static_cast<CFDictionaryRef>(tree));
        CFRelease(tree);
        // Borrowed from the dictionary, not owned: the bytes are copied out before the entry is
        // replaced, and there is no release for it.
        auto parameters = static_cast<CFDataRef>(CFDictionaryGetValue(state, CFSTR("data")));
        std::vector<UInt8> bytes(CFDataGetBytePtr(parameters), CFDataGetBytePtr(parameters) + CFDataGetLength(parameters));
        // Guards the edits below, which rely on the layout: a head of 12 bytes that ends with the
        // count, then 21 entries of 8 bytes, 12 + 21 * 8 = 180. A new parameter changes this size,
        // and the count and id below with it.
        ASSERT_EQ(bytes.size(), 180u);
        bytes[11] = 22;  // the count, big-endian
        // One more entry, four bytes of id and four of value, which matches the count raised to 22
        // and makes the data 188 bytes.
        for (UInt8 b : {0, 0, 0, 21, 0x3F, 0, 0, 0})
            bytes.push_back(b);
        CFDataRef newer = CFDataCreate(nullptr, bytes.data(), CFIndex(bytes.size()));
        CFDictionarySetValue(state, CFSTR("data"), newer);
        // The dictionary holds the new data from here on, so the test gives up its own reference.
        CFRelease(newer);
        ASSERT_TRUE(PropertyList::writeFile(autosavePath(), state, &error)) << error;
        CFRelease(state);
        original = fileBytes(autosavePath());
    } else if (cause == std::string("unreadable")) {
        std::filesystem::copy_file(statePath, autosavePath());
        // Read before the permissions are taken away, since afterwards the test could not read the
        // file either.
        original = fileBytes(autosavePath());
        ::chmod(autosavePath().c_str(), 0);
        if (::access(autosavePath().c_str(), R_OK) == 0)
            GTEST_SKIP() << "running as root: a permission does not keep the file from being read";
    } else {
        // Kept on a drive that is not mounted yet (this works as root too).
        std::filesystem::create_symlink(dir.file("unmounted") + "/last.plist", autosavePath());
    }

    jack_client_t* observer = server.openClient("observer");
    ASSERT_NE(observer, nullptr);
    auto quorvel = startQuorvel({"--no-connect"});
    ASSERT_TRUE(waitForQuorvel(*quorvel, observer)) << quorvel->err();
    ASSERT_EQ(quorvel->stop(SIGTERM), 0) << quorvel->err();
    jack_client_close(observer);

    EXPECT_THAT(quorvel->err(), HasSubstr("quorvel: the last state was not restored ("));
    // The reason in brackets differs with the cause, so the message is checked in two pieces
    // around it. The name after the prefix varies and is left open.
    EXPECT_THAT(quorvel->err(), HasSubstr("); it is kept as '" + autosavePath() + ".refused-"));
    std::vector<std::string> aside;
    for (const auto& entry : std::filesystem::directory_iterator(configHome() + "/quorvel"))
        if (entry.path().filename().string().rfind("last.plist.refused-", 0) == 0)
            aside.push_back(entry.path().string());
    // Exactly one file set aside: none would mean that the old state was lost, two that it was
    // moved more than once.
    ASSERT_EQ(aside.size(), 1u);
    if (cause == std::string("unmounted")) {
        // The link's own target is compared, not what it leads to, because the target does not
        // exist.
        EXPECT_EQ(std::filesystem::read_symlink(aside[0]), dir.file("unmounted") + "/last.plist")
            << "the user's link, as it was";
    } else {
        ::chmod(aside[0].c_str(), 0600);
        // In the unreadable case the file may still have mode 0 after the move, so the permissions
        // are restored above before it is read.
        EXPECT_EQ(fileBytes(aside[0]), original) << "the refused state, byte for byte";
    }
    const RestoredState saved = readState(autosavePath());
    EXPECT_TRUE(saved.ok) << "this run's state is the last state now";
}

// "unmounted" has no comparison of its own in the setup: whatever is neither "newer" nor
// "unreadable" takes the symlink branch, so a new cause needs its own branch there.
INSTANTIATE_TEST_SUITE_P(Causes, RefusedLastState, ::testing::Values("newer", "unreadable", "unmounted"));

// A crash (here SIGKILL) loses at most the few seconds after the last change: the
// state is saved while quorvel runs, through the same safe write. What a killed write
// leaves beside the last state is cleaned at the next start.
TEST_F(StandaloneJackTest, TheStateIsSavedWhileRunningSoAKillLosesNothingAndLeftoversGo)
{
    writeSampleAndState();
    jack_client_t* observer = server.openClient("observer");
    ASSERT_NE(observer, nullptr);
    auto quorvel = startQuorvel({"--no-connect", "--state", statePath});
    ASSERT_TRUE(waitForQuorvel(*quorvel, observer)) << quorvel->err();
    // The config folder starts out empty and no signal has been sent yet, so the file can only
    // come from a save during the run.
    ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(autosavePath()); }, 60.0))
        << "no state saved while running:\n" << quorvel->err();
    // SIGKILL cannot be caught, so no save at exit can take part in what is read next. The result
    // is ignored because this is not a clean exit.
    quorvel->stop(SIGKILL);
    RestoredState saved = readState(autosavePath());
    ASSERT_TRUE(saved.ok);
    EXPECT_EQ(saved.volume, kStateVolume);
    EXPECT_EQ(saved.samplePath, samplePath);

    const std::string leftover = autosavePath() + ".tmp-4242";
    std::ofstream(leftover) << "a write killed half way";
    auto again = startQuorvel({"--no-connect"});
    ASSERT_TRUE(waitForQuorvel(*again, observer)) << again->err();
    // Checked while quorvel is still running, so the clean-up belongs to the start and not to the
    // exit.
    EXPECT_FALSE(std::filesystem::exists(leftover));
    ASSERT_EQ(again->stop(SIGTERM), 0) << again->err();
    // This run got no --state, so the volume shows that the state saved before the kill was
    // restored and then saved again.
    saved = readState(autosavePath());
    EXPECT_EQ(saved.volume, kStateVolume);
    jack_client_close(observer);
}

TEST(StandaloneWithoutServer, SaysSoInOneLineAndExitsWithOne)
{
    ScratchFolder dir;
    // The server name is one that nothing runs under, and the config folder is the test's own, so
    // the check for a last state below sees only what this process wrote.
    ChildProcess quorvel(QUORVEL_STANDALONE_PROGRAM, {"--no-gui"},
                         {{"JACK_DEFAULT_SERVER", JackTestServer::unusedName()}, {"XDG_CONFIG_HOME", dir.file("config")}},
                         dir.path().string());
    EXPECT_EQ(quorvel.wait(), 1);
    const std::string err = quorvel.err();
    EXPECT_THAT(err, StartsWith("quorvel: no JACK server is running"));
    EXPECT_THAT(err, HasSubstr("start one with"));
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("config") + "/quorvel/last.plist"))
        << "nothing ran, so there is no state to keep";
}

} // namespace
} // namespace quorvel::test
