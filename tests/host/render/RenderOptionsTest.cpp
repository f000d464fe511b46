/*
 * Checks how an argument list becomes an action with options or a one-line error; the sound, MIDI
 * and state files it names are never created. Tests hand their list to parse(), often through
 * withBase(), which puts a valid sample and output in front so that the option under test decides
 * the result. The action is checked before the options, and a line refused by mistake shows its
 * own error. Refusals run through one parameterized test over a table of cases that compares the
 * entire message. Two further tests cover the parameter table, looked up by name and id and
 * printed as text.
 */
#include "host/render/ParameterNames.h"
#include "host/render/RenderOptions.h"
#include "plugin/QuorvelParameters.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel {
namespace {

using Action = ParsedCommandLine::Action;
using testing::HasSubstr;

// Takes the list by value so that a test can pass a braced list directly. The list holds no
// program name: its first element is already an option.
ParsedCommandLine parse(std::vector<std::string> args) { return parseCommandLine(args); }

// The least that renders from a sound file: one source and one output.
const std::vector<std::string> kBase = {"--sample", "in.wav", "--out", "out.wav"};

// Copies kBase and appends the extras, so the shared list stays unchanged and the option under
// test comes last. withBase({"--rate"}) thus ends in an option with nothing behind it, which the
// MissingValue case relies on.
std::vector<std::string> withBase(std::vector<std::string> extra)
{
    std::vector<std::string> args = kBase;
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

TEST(RenderOptionsTest, DefaultsAndEveryOption)
{
    const auto minimal = parse(kBase);
    // A failed ASSERT ends the test here and prints the parser's message, so the checks below do
    // not run on a refused line.
    ASSERT_EQ(minimal.action, Action::render) << minimal.error;
    EXPECT_EQ(minimal.options.rate, 44100.0);
    EXPECT_EQ(minimal.options.block, 512u);
    // Length and loop stay empty instead of taking a default, so an option left out can be told
    // from one given.
    EXPECT_FALSE(minimal.options.lengthSeconds);
    EXPECT_FALSE(minimal.options.loop);

    // Both spellings are mixed: the value as the next argument and the value after an equals sign.
    // In "--param=17=0.25" the first sign ends the option name and the second splits the parameter
    // from its value.
    const auto full = parse(withBase({"--rate", "48000", "--block=256", "--length", "2.5", "--param",
                                      "grain SIZE=0.9", "--param=17=0.25", "--loop", "10:2000", "--note",
                                      "0.5:60:100:1", "--midi", "song.mid", "--note", "1:72:1:0.5", "--state",
                                      "a.plist", "--save-state", "b.plist", "--quiet"}));
    ASSERT_EQ(full.action, Action::render) << full.error;
    const RenderOptions& o = full.options;
    EXPECT_EQ(o.rate, 48000.0);
    EXPECT_EQ(o.block, 256u);
    EXPECT_EQ(o.lengthSeconds, 2.5);
    ASSERT_EQ(o.parameters.size(), 2u);
    EXPECT_EQ(o.parameters[0].id, kParam_GrainSize);
    // Values are held as float: 0.9f is the float nearest to 0.9, and a comparison with the double
    // 0.9 would fail.
    EXPECT_EQ(o.parameters[0].value, 0.9f);
    EXPECT_EQ(o.parameters[1].id, kParam_Pitch);
    EXPECT_EQ(o.parameters[1].value, 0.25f);
    // The next lines dereference the loop, which needs it to be present.
    ASSERT_TRUE(o.loop);
    EXPECT_EQ(o.loop->start, 10u);
    EXPECT_EQ(o.loop->stop, 2000u);
    ASSERT_EQ(o.notes.size(), 2u);
    EXPECT_EQ(o.notes[1].startSeconds, 1.0);
    EXPECT_EQ(o.notes[1].note, 72);
    EXPECT_EQ(o.notes[1].velocity, 1);
    EXPECT_EQ(o.notes[1].durationSeconds, 0.5);
    EXPECT_EQ(o.midiPath, "song.mid");
    // Counts the notes that stood in front of --midi: 0.5:60 did, 1:72 did not. This keeps the
    // place of the file's events among the notes, which matters when several fall on the same
    // frame.
    EXPECT_EQ(o.notesBeforeMidi, 1u);
    EXPECT_EQ(o.statePath, "a.plist");
    EXPECT_EQ(o.saveStatePath, "b.plist");
    EXPECT_TRUE(o.quiet);
}

// Both ends belong to the range. The cases RateJustBelowTheLimit and RateJustAboveTheLimit hold
// the other side with 7999 and 768001, so moving a limit by one hertz breaks a test.
TEST(RenderOptionsTest, TheRateLimitsThemselvesAreTaken)
{
    for (const char* rate : {"8000", "768000"}) {
        const auto parsed = parse(withBase({"--rate", rate}));
        ASSERT_EQ(parsed.action, Action::render) << parsed.error;
        EXPECT_EQ(parsed.options.rate, std::stod(rate));
    }
}

TEST(RenderOptionsTest, ParameterValuesPassAsGivenOutsideTheNominalRange)
{
    const auto parsed = parse(withBase({"--param", "Volume=1.75", "--param", "Magic=-0.5"}));
    ASSERT_EQ(parsed.action, Action::render) << parsed.error;
    // 1.75 and -0.5 have exact binary forms, so equality shows that the values were neither
    // clamped to 0.0-1.0 nor rounded.
    EXPECT_EQ(parsed.options.parameters[0].value, 1.75f);
    EXPECT_EQ(parsed.options.parameters[1].value, -0.5f);
}

TEST(RenderOptionsTest, EveryDisplayNameAndIdFindsItsParameter)
{
    // Walks the real table, so a parameter added there is looked up by name and by id without a
    // change here.
    for (const ParameterSpec& p : kParameters) {
        EXPECT_EQ(findParameter(p.name), p.id) << p.name;
        EXPECT_EQ(findParameter(std::to_string(p.id)), p.id);
    }
    EXPECT_EQ(findParameter("fx dry/wet"), kParam_FXDryWet);
    // Only a full match counts: 21 is one past the last id, "Grain" merely starts several names,
    // "1x" has a valid id with something behind it, and " Volume" has a leading blank.
    for (const char* bad : {"21", "-1", "", "Grain", "1x", " Volume"})
        EXPECT_FALSE(findParameter(bad)) << bad;
}

TEST(RenderOptionsTest, HelpListAndDemoNeedNoFiles)
{
    EXPECT_EQ(parse({"--help"}).action, Action::help);
    // Help wins although this line names no sample and would otherwise be refused.
    EXPECT_EQ(parse({"--out", "x.wav", "-h"}).action, Action::help);
    EXPECT_EQ(parse({"--list-params"}).action, Action::listParameters);
    const auto demo = parse({"--demo"});
    ASSERT_EQ(demo.action, Action::render) << demo.error;
    EXPECT_EQ(demo.options.outPath, "quorvel-demo.wav");
    // --out and --rate may accompany --demo; --sample and --note may not, as the DemoWith cases
    // show.
    EXPECT_EQ(parse({"--demo", "--out", "d.flac", "--rate", "48000"}).options.outPath, "d.flac");
    EXPECT_EQ(parse({"--state", "s.plist", "--out", "o.aiff"}).action, Action::render);
}

TEST(RenderOptionsTest, ListParamsTableHasEveryParameterWithItsValues)
{
    const std::string table = parameterTable();
    // Rows are compared with their padding, so a changed column width or number format fails here.
    EXPECT_THAT(table, HasSubstr(" 0  Volume           decibels     0.0-1.0    0.33    0.33\n"));
    EXPECT_THAT(table, HasSubstr(" 1  Grain Size       linear gain  0.0-1.0    0.8     0.9\n"));
    EXPECT_THAT(table, HasSubstr("13  Granular Mode    boolean      0.0-1.0    0       0\n"));
    EXPECT_THAT(table, HasSubstr("20  Smooth"));
    // Ids 0 to 20 give 21 rows, and one further line makes 22. A new parameter changes this count.
    EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 22);
}

// One refused command line. gtest uses the name as the test's suffix, so names must be unique in
// the table and keep to letters, digits and underscores.
struct ErrorCase {
    std::string name;
    std::vector<std::string> args;
    std::string message;
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of ErrorCase.
// Without it a failure would print the struct as raw bytes.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class RenderOptionsErrorTest : public testing::TestWithParam<ErrorCase> {};

TEST_P(RenderOptionsErrorTest, NamesTheArgumentAndWhatIsWrong)
{
    const auto parsed = parse(GetParam().args);
    EXPECT_EQ(parsed.action, Action::usageError);
    EXPECT_EQ(parsed.error, GetParam().message);
    // The program prints the message as one line on standard error, which a newline inside would
    // split.
    EXPECT_EQ(parsed.error.find('\n'), std::string::npos);
}

// Limits are probed just outside the range: 4294967296 is one more than 32 unsigned bits hold, and
// note 128 is one above the last. NoArguments lacks sample and output alike and fixes that the
// output is reported first. In OutWithoutExtension the only dot belongs to the folder, so the type
// must come from the last path component. parameterNameList() is called instead of spelling the
// names out, so these messages follow the table.
INSTANTIATE_TEST_SUITE_P(
    Cases, RenderOptionsErrorTest,
    testing::Values(
        ErrorCase{"NoArguments", {}, "--out is missing: name the sound file to write (.wav, .flac or .aiff)"},
        ErrorCase{"NoSample", {"--out", "o.wav"},
                  "--sample is missing: name the sound file to play (or restore one with --state)"},
        ErrorCase{"UnknownArgument", withBase({"--volume", "1"}), "unknown argument '--volume' (see --help)"},
        ErrorCase{"MissingValue", withBase({"--rate"}), "--rate needs a value (see --help)"},
        ErrorCase{"EmptyValue", withBase({"--midi="}), "--midi has an empty value"},
        ErrorCase{"FlagWithValue", withBase({"--quiet=yes"}), "--quiet takes no value"},
        ErrorCase{"GivenTwice", withBase({"--rate", "48000", "--rate", "44100"}), "--rate is given twice"},
        ErrorCase{"RateNotANumber", withBase({"--rate", "fast"}),
                  "--rate 'fast': not a whole number of hertz from 8000 to 768000 (the rates Quorvel plays)"},
        ErrorCase{"RateFractional", withBase({"--rate", "44100.5"}),
                  "--rate '44100.5': not a whole number of hertz from 8000 to 768000 (the rates Quorvel plays)"},
        ErrorCase{"RateTooLow", withBase({"--rate", "100"}),
                  "--rate '100': not a whole number of hertz from 8000 to 768000 (the rates Quorvel plays)"},
        ErrorCase{"RateJustBelowTheLimit", withBase({"--rate", "7999"}),
                  "--rate '7999': not a whole number of hertz from 8000 to 768000 (the rates Quorvel plays)"},
        ErrorCase{"RateJustAboveTheLimit", withBase({"--rate", "768001"}),
                  "--rate '768001': not a whole number of hertz from 8000 to 768000 (the rates Quorvel plays)"},
        ErrorCase{"RateOfAGigahertz", withBase({"--rate", "1000000000"}),
                  "--rate '1000000000': not a whole number of hertz from 8000 to 768000 (the rates Quorvel plays)"},
        ErrorCase{"BlockZero", withBase({"--block", "0"}), "--block '0': not a whole number of frames from 1 to 65536"},
        ErrorCase{"LengthNegative", withBase({"--length", "-1"}),
                  "--length '-1': not a number of seconds above 0 and up to 86400"},
        ErrorCase{"LengthNotFinite", withBase({"--length", "inf"}),
                  "--length 'inf': not a number of seconds above 0 and up to 86400"},
        ErrorCase{"ParamWithoutValue", withBase({"--param", "Volume"}), "--param 'Volume': expected NAME=VALUE"},
        ErrorCase{"ParamUnknownName", withBase({"--param", "Grian Size=0.9"}),
                  "--param 'Grian Size=0.9': unknown parameter 'Grian Size'; use an id 0-20 or one of: " +
                      parameterNameList()},
        ErrorCase{"ParamIdOutOfRange", withBase({"--param", "21=0.5"}),
                  "--param '21=0.5': unknown parameter '21'; use an id 0-20 or one of: " + parameterNameList()},
        ErrorCase{"ParamValueNotANumber", withBase({"--param", "Volume=loud"}),
                  "--param 'Volume=loud': value 'loud' is not a finite number"},
        ErrorCase{"ParamValueNaN", withBase({"--param", "Volume=nan"}),
                  "--param 'Volume=nan': value 'nan' is not a finite number"},
        ErrorCase{"LoopShape", withBase({"--loop", "100"}), "--loop '100': expected START:STOP in frames"},
        ErrorCase{"LoopNegative", withBase({"--loop", "-5:100"}),
                  "--loop '-5:100': '-5' is not a frame number from 0 to 4294967295"},
        ErrorCase{"LoopTooLarge", withBase({"--loop", "0:4294967296"}),
                  "--loop '0:4294967296': '4294967296' is not a frame number from 0 to 4294967295"},
        ErrorCase{"LoopEmpty", withBase({"--loop", "500:500"}),
                  "--loop '500:500': STOP must be after START (the loop would be empty)"},
        ErrorCase{"NoteShape", withBase({"--note", "0:60:100"}),
                  "--note '0:60:100': expected START_S:NOTE:VELOCITY:DURATION_S"},
        ErrorCase{"NoteAbove127", withBase({"--note", "0:128:100:1"}), "--note '0:128:100:1': note 128 is outside 0-127"},
        ErrorCase{"NoteNegative", withBase({"--note", "0:-1:100:1"}), "--note '0:-1:100:1': note -1 is outside 0-127"},
        ErrorCase{"NoteNotWhole", withBase({"--note", "0:60.5:100:1"}),
                  "--note '0:60.5:100:1': note '60.5' is not a whole number"},
        ErrorCase{"NoteStartNegative", withBase({"--note", "-1:60:100:1"}),
                  "--note '-1:60:100:1': start '-1' is not a number of seconds from 0 to 86400"},
        ErrorCase{"VelocityZero", withBase({"--note", "0:60:0:1"}),
                  "--note '0:60:0:1': velocity '0' is not a whole number from 1 to 127"},
        ErrorCase{"VelocityTooHigh", withBase({"--note", "0:60:300:1"}),
                  "--note '0:60:300:1': velocity '300' is not a whole number from 1 to 127"},
        ErrorCase{"DurationZero", withBase({"--note", "0:60:100:0"}),
                  "--note '0:60:100:0': duration '0' is not a number of seconds above 0 and up to 86400"},
        ErrorCase{"OutUnknownType", {"--sample", "in.wav", "--out", "out.mp3"},
                  "--out 'out.mp3': unknown file type; end it in .wav (32-bit float), .flac or .aiff (24-bit)"},
        ErrorCase{"OutWithoutExtension", {"--sample", "in.wav", "--out", "dir.wav/out"},
                  "--out 'dir.wav/out': unknown file type; end it in .wav (32-bit float), .flac or .aiff (24-bit)"},
        ErrorCase{"DemoWithSample", {"--demo", "--sample", "x.wav"},
                  "--demo plays its own sample and phrase; leave out --sample"},
        ErrorCase{"DemoWithNote", {"--demo", "--note", "0:60:100:1"},
                  "--demo plays its own sample and phrase; leave out --note"}),
    [](const testing::TestParamInfo<ErrorCase>& info) { return info.param.name; });

} // namespace
} // namespace quorvel
