// quorvel-render end to end, against a stand-in instrument that reports every
// request it receives (StandInInstrument.cpp): what the program sends, in which
// order, at which frames, and what it writes.

#include "MidiFileBytes.h"
#include "RunProgram.h"
#include "SoundFiles.h"
#include "ScratchFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>

namespace quorvel {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
namespace fs = std::filesystem;

// gtest builds a new object for each test, so each starts with its own folder and an empty sample.
class RenderProgramTest : public testing::Test {
protected:
    test::ProgramResult render(const std::vector<std::string>& args, const std::function<void()>& prepareChild = {})
    {
        return test::runProgram(QUORVEL_RENDER_PROGRAM, args, {{"QUORVEL_COMPONENT_PATH", QUORVEL_STAND_IN_DIR}},
                                prepareChild);
    }

    // Stereo float at 48 kHz, 2000 frames.
    std::string writeSample()
    {
        // Kept in the member as well as in the file, so that a test can compare rendered frames
        // with their source. With 2 channels of 4 bytes, 2000 frames make the 16000 bytes that the
        // instrument reports.
        sample = test::awkwardStereoSamples(2000);
        const std::string path = dir.file("in.wav");
        test::writeStereoFloatWav(path, 48000, sample);
        return path;
    }

    test::ScratchFolder dir;
    // Interleaved, left before right: frame f has its left value at index 2 * f. Empty until
    // writeSample() has run.
    std::vector<float> sample;
};

// The note starts at 0.01 s, frame 480 at 48000 Hz, and lasts 0.02 s, so its release falls on
// frame 1440. Neither is a multiple of the 256-frame block, so an event rounded to a block edge
// would be noticed.
TEST_F(RenderProgramTest, HandsOverLikeTheEditorAndPlaysNotesOnTheirFrames)
{
    const std::string in = writeSample();
    const std::string out = dir.file("out.wav");
    const auto r = render({"--sample", in, "--out", out, "--rate", "48000", "--block", "256", "--param",
                           "grain size=0.9", "--loop", "10:100", "--note", "0.01:60:100:0.02", "--quiet"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // ElementsAre fixes the order and also rules out further requests. The parameter appears as
    // 0.899999976 because 0.9 has been narrowed to float.
    EXPECT_THAT(test::linesOf(r.out),
                ElementsAre("initialize rate=48000 frames=256", "parameter 1 0.899999976", "audio data 16000 bytes",
                            "file path " + in + " (8 bytes of payload)",
                            "file path length " + std::to_string(in.size()), "loop bounds 10 100",
                            "midi 90 60 100 at 480", "midi 80 60 0 at 1440"));

    // The expected length in numbers: 15 ms are 720 frames, and 1440 + 720 + 256 = 2416. That lies
    // in the tenth block, which ends at 10 * 256 = 2560, and half a second adds 24000 frames.
    const test::SoundFile written = test::readSoundFile(out);
    EXPECT_EQ(written.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    EXPECT_EQ(written.rate, 48000);
    // The loop below steps through the samples in pairs, so another channel count has to stop the
    // test first.
    ASSERT_EQ(written.channels, 2);
    // The last event at 1440, the release allowance (15 ms + a block) runs to 2416, the
    // first silent grid block ends at 2560, then half a second.
    ASSERT_EQ(written.frames(), 2560u + 24000u);
    for (std::size_t f = 0; f < written.frames(); ++f) {
        // Half-open: frame 480 already sounds, frame 1440 is silent again.
        const bool held = f >= 480 && f < 1440;
        // The loop 10:100 is 90 frames long with its stop excluded: output frame 480 plays sample
        // frame 10, frame 569 plays 99, and frame 570 is back at 10.
        const float expectedLeft = held ? sample[2 * (10 + (f - 480) % 90)] : 0.0f;
        // Compares bits, not values: == would take -0.0 for 0.0 and would fail on two identical
        // NaNs.
        ASSERT_EQ(std::memcmp(&written.samples[2 * f], &expectedLeft, 4), 0) << "frame " << f;
        ASSERT_EQ(written.samples[2 * f + 1], held ? 0.125f : 0.0f) << "frame " << f;
    }
}

TEST_F(RenderProgramTest, FixedLengthFormatsAndTheWholeSampleAsDefaultLoop)
{
    const std::string in = writeSample();
    struct Case {
        std::string name;
        int format;
    };
    // Only the output name differs between the three runs, so its extension alone must pick the
    // format and sample width.
    for (const Case& c : {Case{"o.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24}, Case{"o.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24},
                          Case{"o.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT}}) {
        const auto r = render({"--sample", in, "--out", dir.file(c.name), "--length", "0.25", "--rate", "48000"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // Without --loop the bounds cover the whole sample, and the stop is one past the last
        // frame: 2000 for frames 0 to 1999. The newlines on both sides keep a longer number from
        // matching.
        EXPECT_THAT(r.out, HasSubstr("\nloop bounds 0 2000\n"));
        EXPECT_EQ(r.err, "quorvel-render: wrote " + dir.file(c.name) + " (0.250 s at 48000 Hz)\n");
        const test::SoundFile written = test::readSoundFile(dir.file(c.name));
        EXPECT_EQ(written.format, c.format) << c.name;
        EXPECT_EQ(written.rate, 48000) << c.name;
        // 0.25 s at 48000 Hz are 12000 frames: a given length is met exactly, with no tail added.
        EXPECT_EQ(written.frames(), 12000u) << c.name;
    }
}

// The tempo bytes 0F 42 40 are 1000000 microseconds a quarter. The deltas add up to ticks 48, 72
// and 96, which are 0.5, 0.75 and 1.0 s, or frames 22050, 33075 and 44100 at the default rate.
TEST_F(RenderProgramTest, MidiFileEventsArriveWithNotesInTheOrderGiven)
{
    // 60 bpm: one quarter of 96 ticks a second.
    const std::string events = test::smfEvent(0, {0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40}) +
                               test::smfEvent(48, {0xB0, 64, 127}) + test::smfEvent(0, {0x90, 62, 80}) +
                               test::smfEvent(24, {0xE0, 0, 96}) + test::smfEvent(24, {0x80, 62, 0});
    const std::string mid = test::writeFile(dir.file("phrase.mid"), test::smfHeader(0, 1, 96) + test::smfTrack(events));

    // One note stands before --midi and one after it, and both start at 0.5 s together with events
    // of the file, so the argument order has to settle which goes first.
    const auto r = render({"--sample", writeSample(), "--out", dir.file("m.wav"), "--note", "0.5:60:100:0.5",
                           "--midi", mid, "--note", "0.5:64:90:0.25", "--quiet"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto lines = test::linesOf(r.out);
    // Skips the set-up requests. If the first note is missing, the list is empty and the match
    // below fails.
    const std::vector<std::string> midi(std::find(lines.begin(), lines.end(), "midi 90 60 100 at 22050"),
                                        lines.end());
    // At 22050 the order is that of the arguments: first note, file, second note. At 33075 the
    // second note's release precedes the file's pitch bend although its --note stands after
    // --midi, so the release goes first there.
    EXPECT_THAT(midi, ElementsAre("midi 90 60 100 at 22050", "midi B0 64 127 at 22050", "midi 90 62 80 at 22050",
                                  "midi 90 64 90 at 22050", "midi 80 64 0 at 33075", "midi E0 0 96 at 33075",
                                  "midi 80 60 0 at 44100", "midi 80 62 0 at 44100"));
}

// Four runs share one state file: the first writes it, and the others start from it without
// --sample.
TEST_F(RenderProgramTest, StateRoundTripAndWhatOverridesIt)
{
    const std::string in = writeSample();
    const std::string state = dir.file("s.plist");
    auto r = render({"--sample", in, "--out", dir.file("a.wav"), "--param", "Pitch=0.75", "--loop", "5:50",
                     "--length", "0.1", "--save-state", state, "--quiet"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The state is requested last, after everything that the run itself sends.
    EXPECT_EQ(test::linesOf(r.out).back(), "save state");
    EXPECT_THAT(test::fileBytes(state), HasSubstr("<key>LoopIndexes</key>"));

    // From the state alone: parameters and loop come back; nothing else is sent.
    r = render({"--state", state, "--out", dir.file("b.wav"), "--length", "0.1", "--param", "Volume=0.5"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // No audio data or file path is sent, since the state takes the place of --sample. The
    // parameter has to follow the restore, or the saved value could replace it again.
    EXPECT_THAT(test::linesOf(r.out), ElementsAre("initialize rate=44100 frames=512", "restore state loop 5 50",
                                                  "parameter 0 0.5"));

    // A new Reverse File setting re-sends the restored loop so that it takes effect,
    // and --loop replaces the state's loop.
    r = render({"--state", state, "--out", dir.file("c.wav"), "--length", "0.1", "--param", "Reverse File=1"});
    // The parameter goes out before the loop, because sending the loop is what brings the new
    // direction into effect. The bounds 5 50 can only come from the state: this command line has
    // no --loop.
    EXPECT_THAT(test::linesOf(r.out), ElementsAre("initialize rate=44100 frames=512", "restore state loop 5 50",
                                                  "parameter 10 1", "loop bounds 5 50"));
    r = render({"--state", state, "--out", dir.file("d.wav"), "--length", "0.1", "--loop", "7:9"});
    // The loop goes out once, with the final bounds; the state's 5 50 is not sent again before it.
    EXPECT_THAT(test::linesOf(r.out),
                ElementsAre("initialize rate=44100 frames=512", "restore state loop 5 50", "loop bounds 7 9"));
}

TEST_F(RenderProgramTest, HelpAndParameterListNeedNoInstrument)
{
    const auto help = test::runProgram(QUORVEL_RENDER_PROGRAM, {"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_THAT(help.out, HasSubstr("usage: quorvel-render --sample IN --out OUT"));
    const auto list = test::runProgram(QUORVEL_RENDER_PROGRAM, {"--list-params"});
    EXPECT_EQ(list.exitCode, 0);
    EXPECT_THAT(list.out, HasSubstr("16  Release          linear gain  0.0-1.0    0       0\n"));
}

// Starts the program with standard error (and input and output) on a terminal.
struct TerminalRun {
    // Passed from startOnTerminal() to finish(), which waits for this process and closes the
    // terminal. Each started run needs exactly one finish(), or the ended child stays behind as a
    // zombie and the descriptor stays open.
    pid_t pid = -1;
    int terminal = -1;
};

TerminalRun startOnTerminal(const std::vector<std::string>& args)
{
    TerminalRun run;
    // forkpty returns in both processes: 0 in the child, the child's id in the parent, where
    // run.terminal becomes the controlling end of the terminal.
    run.pid = ::forkpty(&run.terminal, nullptr, nullptr, nullptr);
    if (run.pid == 0) {
        ::setenv("QUORVEL_COMPONENT_PATH", QUORVEL_STAND_IN_DIR, 1);
        // argv will hold pointers into these strings, so the list has to be complete before the
        // first pointer is taken: a later insertion could move them. The first entry becomes
        // argv[0], the program's own name.
        std::vector<std::string> strings = {QUORVEL_RENDER_PROGRAM};
        strings.insert(strings.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& s : strings)
            argv.push_back(s.data());
        // execv finds the end of the list by this null pointer. It returns only on failure, and
        // _exit(127) then ends the child without running the exit handlers copied from the test
        // program.
        argv.push_back(nullptr);
        ::execv(QUORVEL_RENDER_PROGRAM, argv.data());
        ::_exit(127);
    }
    return run;
}

// Everything the program writes to its terminal until it ends; its exit status.
std::pair<std::string, int> finish(TerminalRun run)
{
    // Reading comes before waitpid: a terminal buffers only a limited amount, and a program with
    // more to write would wait for a reader while the test waits for its end.
    std::string text;
    char buffer[4096];
    // Once the program has closed its end, Linux lets this read fail with EIO instead of returning
    // 0. The test for more than 0 ends the loop either way.
    for (ssize_t n; (n = ::read(run.terminal, buffer, sizeof buffer)) > 0;)
        text.append(buffer, std::size_t(n));
    int status = 0;
    ::waitpid(run.pid, &status, 0);
    ::close(run.terminal);
    // WEXITSTATUS means something only after a normal exit. A program ended by a signal gives -1,
    // which no test expects.
    return {text, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

TEST_F(RenderProgramTest, ProgressBarOnATerminalUnlessQuiet)
{
    const std::string in = writeSample();
    auto [shown, code] = finish(startOnTerminal({"--sample", in, "--out", dir.file("p.wav"), "--length", "2"}));
    EXPECT_EQ(code, 0) << shown;
    // 2 s at 44100 Hz are 88200 frames; two default blocks, 1024 frames, are 1.16 %, shown as 1.2
    // and too little to fill a cell. The leading \r returns the cursor so that each state of the
    // bar overwrites the last.
    EXPECT_THAT(shown, HasSubstr("\rrendering [................................]   1.2%"));
    // The terminal turns a newline into \r\n, hence the extra \r here that the piped run below
    // does not show.
    EXPECT_THAT(shown, HasSubstr("\rrendering [################################] 100.0%  2.0 s\r\n"));
    auto [quiet, quietCode] =
        finish(startOnTerminal({"--sample", in, "--out", dir.file("q.wav"), "--length", "2", "--quiet"}));
    EXPECT_EQ(quietCode, 0);
    EXPECT_EQ(quiet.find("rendering"), std::string::npos);
    EXPECT_EQ(quiet.find("wrote"), std::string::npos);
    // Not a terminal: no bar, only the closing line.
    const auto piped = render({"--sample", in, "--out", dir.file("r.wav"), "--length", "2"});
    // Comparing all of standard error leaves no room for a stray piece of the bar.
    EXPECT_EQ(piped.err, "quorvel-render: wrote " + dir.file("r.wav") + " (2.000 s at 44100 Hz)\n");
}

// Every signal that ends the program leaves no temporary file, and it still ends the
// program with that signal.
TEST_F(RenderProgramTest, ARenderEndedByASignalLeavesNoFileBehind)
{
    const std::string in = writeSample();
    // The temporary stream is closed at the end of the statement, so the text is in the file
    // before the first run. It is written once and has to survive every interrupted render.
    std::ofstream(dir.file("out.wav")) << "an earlier render";
    // The default action of each of these signals ends the process. All runs use the same folder,
    // so a file left by one would also upset the count of the next.
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM, SIGXCPU}) {
        SCOPED_TRACE(strsignal(signal));
        // One frame a slice for hours of output: slow enough to be interrupted midway.
        const pid_t pid = ::fork();
        // render() cannot serve here: it returns only after the program has ended, while the
        // signal must arrive in the middle of a run.
        if (pid == 0) {
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 1);
            ::dup2(null, 2);
            // SIGQUIT and SIGXCPU dump core by default. A limit of 0 suppresses the core file and
            // leaves the terminating signal as it is.
            const rlimit noCore{0, 0};
            ::setrlimit(RLIMIT_CORE, &noCore);
            ::setenv("QUORVEL_COMPONENT_PATH", QUORVEL_STAND_IN_DIR, 1);
            ::execl(QUORVEL_RENDER_PROGRAM, QUORVEL_RENDER_PROGRAM, "--sample", in.c_str(), "--out",
                    dir.file("out.wav").c_str(), "--block", "1", "--length", "10000", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // The output grows under a temporary name that begins with the final one. Asking for more
        // than 0 bytes makes sure that the render is writing and has not merely created the file.
        auto partialExists = [&] {
            for (const auto& entry : fs::directory_iterator(dir.path()))
                if (entry.path().filename().string().rfind("out.wav.tmp-", 0) == 0 && fs::file_size(entry) > 0)
                    return true;
            return false;
        };
        // Polls every 10 ms for at most 1000 rounds, about 10 s, instead of trusting one fixed
        // delay.
        for (int i = 0; i < 1000 && !partialExists(); ++i)
            ::usleep(10000);
        ASSERT_TRUE(partialExists()) << "the render never started writing";
        ::kill(pid, signal);
        // The folder is examined only after the program has ended; until then its clean-up could
        // still be under way.
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // A handler that cleaned up and then called exit would fail here: whoever started the
        // program must be able to see which signal ended it.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_FALSE(partialExists());
        EXPECT_EQ(test::fileBytes(dir.file("out.wav")), "an earlier render");
        // The braces make a default-constructed iterator, which is the end of the listing. The
        // count also catches leftovers under a name that partialExists() does not look for.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 2) << "only in.wav and out.wav";
    }
}

// A reader that goes away (quorvel-render ... | head -1) is an ordinary failed write:
// no signal ends the program, and a render still writes its file.
TEST_F(RenderProgramTest, AClosedStandardOutputIsAFailedWriteNotASignal)
{
    const std::string in = writeSample();
    // Runs in the program's process: with the read end closed, a write to standard output finds no
    // reader. If the pipe cannot be made, status 126 tells that apart from the results expected
    // below.
    auto closedPipe = [] {
        int ends[2];
        if (::pipe(ends) != 0)
            ::_exit(126);
        ::close(ends[0]);
        ::dup2(ends[1], 1);
    };
    const auto help = render({"--help"}, closedPipe);
    // The help text is all that this run produces, so losing it is a failure. The render below
    // produces a file, and its status stays 0.
    EXPECT_EQ(help.exitCode, 1);
    EXPECT_EQ(help.err, "quorvel-render: could not write to standard output: Broken pipe\n");
    // The stand-in writes a line to standard output for every request.
    const auto rendered = render({"--sample", in, "--out", dir.file("o.wav"), "--length", "0.1", "--quiet"}, closedPipe);
    EXPECT_EQ(rendered.exitCode, 0) << rendered.err;
    // 0.1 s at 44100 Hz: the file is complete despite the lost output lines.
    EXPECT_EQ(test::readSoundFile(dir.file("o.wav")).frames(), 4410u);
}

// A file-size limit: the output that cannot grow fails like a full disk and leaves
// nothing behind; a state that cannot be written at the end keeps the audio.
TEST_F(RenderProgramTest, AFileSizeLimitFailsTheWriteAndKeepsWhatWasFinished)
{
    const std::string in = writeSample();
    // Room for a 44-frame float WAV (440 bytes) but not for a saved state (over 800).
    auto limit = [] {
        // Soft and hard limit in bytes. The sample, far larger than this, was written by the test
        // process, which the limit does not touch.
        const rlimit bytes{600, 600};
        ::setrlimit(RLIMIT_FSIZE, &bytes);
    };
    // One second needs 44100 * 8 = 352800 bytes. Passing the limit raises SIGXFSZ, which ends a
    // process by default; exit status 1 with a message shows that the program gets the write error
    // instead.
    const auto big = render({"--sample", in, "--out", dir.file("big.wav"), "--length", "1"}, limit);
    EXPECT_EQ(big.exitCode, 1);
    EXPECT_THAT(big.err, HasSubstr("quorvel-render: Could not write '" + dir.file("big.wav") + "': "));
    EXPECT_THAT(big.err, HasSubstr("File too large"));
    EXPECT_FALSE(fs::exists(dir.file("big.wav")));

    // 0.001 s are 44.1 frames, cut to 44, or 352 bytes of samples. The audio therefore fits under
    // the limit, and the state is the first write to fail.
    const auto r = render({"--sample", in, "--out", dir.file("small.wav"), "--length", "0.001", "--save-state",
                           dir.file("s.plist")},
                          limit);
    EXPECT_EQ(r.exitCode, 1);
    // A single line reports both results, the failed state and the kept audio; the usual closing
    // line does not appear as well.
    EXPECT_THAT(test::linesOf(r.err),
                ElementsAre("quorvel-render: --save-state: " + dir.file("s.plist") +
                            ": cannot write the property-list file: File too large; the audio was written to " +
                            dir.file("small.wav") + " and is kept"));
    EXPECT_EQ(test::readSoundFile(dir.file("small.wav")).frames(), 44u);
    EXPECT_FALSE(fs::exists(dir.file("s.plist")));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 2) << "only in.wav and small.wav";
}

// --save-state /dev/null means "throw the state away": the state is written into the
// device, which stays a device (renamed over, as root, it would be gone for the whole
// machine); a named pipe gets the state through it.
TEST_F(RenderProgramTest, AStateSavedToADeviceOrAPipeIsWrittenIntoIt)
{
    const std::string in = writeSample();
    auto r = render({"--sample", in, "--out", dir.file("a.wav"), "--length", "0.01", "--save-state", "/dev/null"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The keyword struct is needed because a function of the same name hides the type.
    struct stat st {};
    ASSERT_EQ(::stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));

    const std::string pipe = dir.file("state-pipe");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // O_NONBLOCK lets this open return although no writer exists yet. With a reader in place, the
    // program's own open for writing does not have to wait either.
    const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    // Nothing reads while the program runs, so the state has to fit into the pipe's buffer. The
    // open reader keeps the bytes there after the program has closed its end.
    r = render({"--sample", in, "--out", dir.file("b.wav"), "--length", "0.01", "--save-state", pipe});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::string state;
    char block[4096];
    // With the writer gone, read returns 0 after the last byte, which ends the loop.
    for (ssize_t n; (n = ::read(reader, block, sizeof block)) > 0;)
        state.append(block, std::size_t(n));
    ::close(reader);
    EXPECT_THAT(state, HasSubstr("<key>LoopIndexes</key>"));
    // Looks at the path again: a state renamed over it would have left a regular file in place of
    // the pipe.
    ASSERT_EQ(::stat(pipe.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// Every failure: one line on standard error, its exit status, and OUT untouched.
struct FailureCase {
    // Becomes the test's suffix in gtest and so must be unique in the table, with letters, digits
    // and underscores only.
    std::string name;
    std::vector<std::string> args;  // "@" stands for the test folder
    // 2 for a command line that cannot be right, including two arguments that name the same file;
    // 1 for trouble with files, folders or the size of the output.
    int exitCode;
    std::string message;            // after "quorvel-render: ", with "@" for the folder
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

// RenderProgramTest already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class RenderProgramFailureTest : public RenderProgramTest, public testing::WithParamInterface<FailureCase> {};

// Puts the folder in place of each "@": with the folder /t/a, "@/in.wav" becomes "/t/a/in.wav".
std::string expand(std::string s, const std::string& dir)
{
    // The search goes on behind the inserted folder. Starting again at the same place would never
    // end for a folder whose own path contains an "@".
    for (std::size_t at = s.find('@'); at != std::string::npos; at = s.find('@', at + dir.size()))
        s.replace(at, 1, dir);
    return s;
}

// Each case gets the same set of files, whichever of them it names, so the checks at the end apply
// to all cases alike.
TEST_P(RenderProgramFailureTest, OneLineItsExitStatusAndOutLeftAsItWas)
{
    const std::string d = dir.path().string();
    writeSample();
    std::ofstream(dir.file("text.txt")) << "not sound\n";
    // Two values are one stereo frame, one short of the least that a sample needs.
    test::writeStereoFloatWav(dir.file("one-frame.wav"), 44100, {0.5f, -0.5f});
    test::writeStereoFloatWav(dir.file("no-frames.wav"), 44100, {});
    std::ofstream(dir.file("broken.plist")) << "<plist><dict><key>x</key>";
    std::ofstream(dir.file("out.wav")) << "an earlier render";
    // Nobody writes to this pipe, and a plain open for reading would wait forever. The cases that
    // name it expect a refusal instead.
    ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0600), 0);
    // A second name for the same file. Comparing paths cannot reveal it; the two names share only
    // the file's identity on its device.
    ASSERT_EQ(::link(dir.file("in.wav").c_str(), dir.file("alias.wav").c_str()), 0);
    const std::string sampleBytes = test::fileBytes(dir.file("in.wav"));
    // Counted after the last file has been made, so any difference at the end comes from the
    // program.
    const auto before = std::distance(fs::directory_iterator(dir.path()), {});

    std::vector<std::string> args;
    for (const std::string& a : GetParam().args)
        args.push_back(expand(a, d));
    const auto r = render(args);
    EXPECT_EQ(r.exitCode, GetParam().exitCode);
    // A list of exactly one line: a second message or a closing line would fail the match.
    EXPECT_THAT(test::linesOf(r.err), ElementsAre("quorvel-render: " + expand(GetParam().message, d)));
    EXPECT_EQ(test::fileBytes(dir.file("out.wav")), "an earlier render");
    EXPECT_EQ(test::fileBytes(dir.file("in.wav")), sampleBytes);
    // Two cases name this file as the target of --save-state or as the state to read, and neither
    // may change it.
    EXPECT_EQ(test::fileBytes(dir.file("broken.plist")), "<plist><dict><key>x</key>");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), before) << "a temporary file was left";
}

// "@/./in.wav" and "@//broken.plist" are other spellings of an existing file. In
// SavedStateIsTheOut neither path exists yet, so the clash has to be found without a file to look
// at. LengthBeyondOneFile asks for 20000 * 44100 * 8 = 7056000000 bytes, more than the 32-bit
// sizes of a WAV file can express; the 10000 s of the signal test need 3528000000 and fit. The
// parameter names are written out here, so a renamed parameter must be changed in this table too.
INSTANTIATE_TEST_SUITE_P(
    Cases, RenderProgramFailureTest,
    testing::Values(
        FailureCase{"UnknownParameter", {"--sample", "@/in.wav", "--out", "@/out.wav", "--param", "Grian=1"}, 2,
                    "--param 'Grian=1': unknown parameter 'Grian'; use an id 0-20 or one of: Volume, Grain Size, "
                    "Grain Speed, Grain Density, Envelope Type, FX Dimension, FX Spread, FX Dry/Wet, Frequency "
                    "Shift, Magic, Reverse File, Grain Quantize, Loop, Granular Mode, Grain Reverse, Attack, "
                    "Release, Pitch, Smear, Depth, Smooth"},
        FailureCase{"NoteOutOfRange", {"--sample", "@/in.wav", "--out", "@/out.wav", "--note", "0:128:100:1"}, 2,
                    "--note '0:128:100:1': note 128 is outside 0-127"},
        FailureCase{"MissingOut", {"--sample", "@/in.wav"}, 2,
                    "--out is missing: name the sound file to write (.wav, .flac or .aiff)"},
        FailureCase{"MissingSample", {"--sample", "@/none.wav", "--out", "@/out.wav"}, 1,
                    "--sample: Could not open '@/none.wav': no such file (check the path)."},
        FailureCase{"NotASoundFile", {"--sample", "@/text.txt", "--out", "@/out.wav"}, 1,
                    "--sample: Could not open '@/text.txt': not a sound file (WAV, AIFF, FLAC, Ogg "
                    "Vorbis, Opus or MP3 expected)."},
        FailureCase{"SampleWithoutFrames", {"--sample", "@/no-frames.wav", "--out", "@/out.wav"}, 1,
                    "--sample '@/no-frames.wav': the file holds no audio"},
        FailureCase{"SampleOfOneFrame", {"--sample", "@/one-frame.wav", "--out", "@/out.wav"}, 1,
                    "--sample '@/one-frame.wav': the file holds a single frame of audio; a sample needs at least two"},
        FailureCase{"MissingMidiFile", {"--sample", "@/in.wav", "--out", "@/out.wav", "--midi", "@/none.mid"}, 1,
                    "--midi: Could not open MIDI file '@/none.mid': No such file or directory"},
        FailureCase{"NotAMidiFile", {"--sample", "@/in.wav", "--out", "@/out.wav", "--midi", "@/text.txt"}, 1,
                    "--midi: Could not read MIDI file '@/text.txt' at byte offset 0: not a Standard MIDI File "
                    "(it does not start with an MThd header of 14 bytes)"},
        FailureCase{"MidiFromAPipe", {"--sample", "@/in.wav", "--out", "@/out.wav", "--midi", "@/pipe"}, 1,
                    "--midi: Could not read MIDI file '@/pipe': not a regular file (a pipe or a device cannot be "
                    "read)"},
        FailureCase{"StateFromAPipe", {"--state", "@/pipe", "--out", "@/out.wav"}, 1,
                    "--state: @/pipe: not a regular file (a pipe or a device cannot be read); name a saved "
                    "state file"},
        FailureCase{"BrokenState", {"--state", "@/broken.plist", "--out", "@/out.wav"}, 1,
                    "--state: @/broken.plist: not a valid XML property list; fix or replace the file"},
        FailureCase{"LengthBeyondOneFile", {"--sample", "@/in.wav", "--out", "@/out.wav", "--length", "20000"}, 1,
                    "--length: 20000 s at 44100 Hz is more than one sound file can hold"},
        FailureCase{"OutIsTheSample", {"--sample", "@/in.wav", "--out", "@/./in.wav"}, 2,
                    "--out '@/./in.wav' is the same file as --sample '@/in.wav'; writing it would replace what it "
                    "was made from: choose another output"},
        FailureCase{"OutIsAHardLinkOfTheSample", {"--sample", "@/in.wav", "--out", "@/alias.wav"}, 2,
                    "--out '@/alias.wav' is the same file as --sample '@/in.wav'; writing it would replace what it "
                    "was made from: choose another output"},
        FailureCase{"SavedStateIsTheSample", {"--sample", "@/in.wav", "--out", "@/o.wav", "--save-state", "@/in.wav"},
                    2, "--save-state '@/in.wav' is the same file as --sample '@/in.wav'; writing it would replace "
                       "what it was made from: choose another output"},
        FailureCase{"SavedStateIsTheState", {"--state", "@/broken.plist", "--out", "@/o.wav", "--save-state",
                    "@//broken.plist"}, 2, "--save-state '@//broken.plist' is the same file as --state "
                    "'@/broken.plist'; writing it would replace what it was made from: choose another output"},
        FailureCase{"SavedStateIsTheOut", {"--sample", "@/in.wav", "--out", "@/new.wav", "--save-state",
                    "@/./new.wav"}, 2, "--save-state '@/./new.wav' is the same file as --out '@/new.wav'; one would "
                    "overwrite the other: choose two different files"},
        FailureCase{"SavedStateFolderMissing", {"--sample", "@/in.wav", "--out", "@/o.wav", "--save-state",
                    "@/no/s.plist"}, 1, "--save-state: Could not write '@/no/s.plist': No such file or directory"},
        FailureCase{"SavedStateIsAFolder", {"--sample", "@/in.wav", "--out", "@/o.wav", "--save-state", "@"}, 1,
                    "--save-state: Could not write '@': it is a folder; name a file"},
        FailureCase{"OutFolderMissing", {"--sample", "@/in.wav", "--out", "@/no/out.wav"}, 1,
                    "--out: Could not write '@/no/out.wav': No such file or directory"}),
    [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

} // namespace
} // namespace quorvel
