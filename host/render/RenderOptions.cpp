/*
 * Turns the argument list into a ParsedCommandLine: an action plus the options that go with it.
 * Each argument is looked up in one of two tables, flags or options with a value, and a value's
 * handler parses it, checks its range and stores it. Rules that span several arguments wait until
 * the whole list is read, so the order of arguments does not matter to them. Bad input anywhere
 * throws a UsageError, which is caught inside the parser and becomes an action with a message, so
 * callers look at the action and need no catch for it.
 */
#include "host/render/RenderOptions.h"

#include "host/render/ParameterNames.h"
#include "host/render/SoundFileWriter.h"
#include "plugin/QuorvelProperties.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>

namespace quorvel {

namespace {

// Limits that keep every later step meaningful: the rates the instrument plays, and a
// time beyond a day is far past anything a render can reach.
constexpr long kMinRate = long(kQuorvelMinimumSampleRate);
constexpr long kMaxRate = long(kQuorvelMaximumSampleRate);
constexpr long kMaxBlock = 65536;
constexpr double kMaxSeconds = 86400.0;

// Not derived from std::exception, so only a handler that names this type catches it, as the one
// in parseCommandLine does.
struct UsageError {
    std::string message;
};

// Has to throw on every path: callers dereference their optional straight after the check that
// calls this, with no else branch.
[[noreturn]] void fail(const std::string& option, const std::string& value, const std::string& what)
{
    throw UsageError{option + " '" + value + "': " + what};
}

// The whole text must be one finite number: "1.5s", " 1.5" and "+1.5" are refused, and so are
// "inf" and "nan", which from_chars itself accepts. The result does not depend on the locale, so
// the decimal separator is always a point.
std::optional<double> toDouble(std::string_view text)
{
    double v = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// Answers in long long so that callers can test their own range before narrowing. 4294967296
// parses here and is then refused by parseLoop, where a direct cast to 32 bits would have made it
// 0.
std::optional<long long> toInteger(std::string_view text)
{
    long long v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return v;
}

// Empty parts are kept: "1::2" gives three parts and an empty text gives one, so a caller's count
// check sees every separator. The views point into the caller's text, which has to outlive them.
std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    for (;;) {
        const auto at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos)
            return parts;
        text.remove_prefix(at + 1);
    }
}

// "0.5:60:100:2" plays note 60 at velocity 100 from 0.5 s to 2.5 s, since the last field is a
// duration and not an end time. Velocity starts at 1 because MIDI reads a note-on with velocity 0
// as a note-off.
NoteSpec parseNote(const std::string& value)
{
    const auto parts = split(value, ':');
    if (parts.size() != 4)
        fail("--note", value, "expected START_S:NOTE:VELOCITY:DURATION_S");
    NoteSpec note;
    const auto start = toDouble(parts[0]);
    if (!start || *start < 0.0 || *start > kMaxSeconds)
        fail("--note", value, "start '" + std::string(parts[0]) + "' is not a number of seconds from 0 to 86400");
    const auto key = toInteger(parts[1]);
    if (!key)
        fail("--note", value, "note '" + std::string(parts[1]) + "' is not a whole number");
    if (*key < 0 || *key > 127)
        fail("--note", value, "note " + std::to_string(*key) + " is outside 0-127");
    const auto velocity = toInteger(parts[2]);
    if (!velocity || *velocity < 1 || *velocity > 127)
        fail("--note", value, "velocity '" + std::string(parts[2]) + "' is not a whole number from 1 to 127");
    const auto duration = toDouble(parts[3]);
    if (!duration || !(*duration > 0.0) || *duration > kMaxSeconds)
        fail("--note", value,
             "duration '" + std::string(parts[3]) + "' is not a number of seconds above 0 and up to 86400");
    note.startSeconds = *start;
    note.note = int(*key);
    note.velocity = int(*velocity);
    note.durationSeconds = *duration;
    return note;
}

// Splits at the last '=', so whatever stands before it is looked up as the name. The value only
// has to be a finite float here and is not compared with the parameter's own range; "1e39" is
// refused because it does not fit a float.
ParameterSetting parseParameter(const std::string& value)
{
    const auto at = value.rfind('=');
    if (at == std::string::npos)
        fail("--param", value, "expected NAME=VALUE");
    const std::string name = value.substr(0, at);
    const auto id = findParameter(name);
    if (!id)
        fail("--param", value, "unknown parameter '" + name + "'; use an id 0-20 or one of: " + parameterNameList());
    const std::string number = value.substr(at + 1);
    float v = 0.0f;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), v);
    if (number.empty() || ec != std::errc() || end != number.data() + number.size() || !std::isfinite(v))
        fail("--param", value, "value '" + number + "' is not a finite number");
    return ParameterSetting{*id, v};
}

// STOP is the frame after the last one in the loop, so a whole sample of 1000 frames is 0:1000.
// The bounds are compared only with each other here; runRender compares them with the sample once
// its length is known.
LoopRange parseLoop(const std::string& value)
{
    const auto parts = split(value, ':');
    if (parts.size() != 2)
        fail("--loop", value, "expected START:STOP in frames");
    LoopRange loop;
    std::uint32_t* ends[2] = {&loop.start, &loop.stop};
    for (int i = 0; i < 2; ++i) {
        const auto v = toInteger(parts[std::size_t(i)]);
        if (!v || *v < 0 || *v > 0xFFFFFFFFll) {
            std::string reason = "'";
            reason.append(parts[std::size_t(i)]).append("' is not a frame number from 0 to 4294967295");
            fail("--loop", value, reason);
        }
        *ends[i] = std::uint32_t(*v);
    }
    if (loop.stop <= loop.start)
        fail("--loop", value, "STOP must be after START (the loop would be empty)");
    return loop;
}

// Runs after all arguments are read, so --demo and an argument it excludes clash whichever comes
// first. The demo's default output name is filled in before the file type is checked and passes
// through the same test as a given one.
void check(ParsedCommandLine& parsed, const std::set<std::string>& given)
{
    RenderOptions& o = parsed.options;
    if (o.demo) {
        for (const char* conflicting : {"--sample", "--state", "--save-state", "--midi", "--note", "--loop"})
            if (given.count(conflicting))
                throw UsageError{std::string("--demo plays its own sample and phrase; leave out ") + conflicting};
        if (o.outPath.empty())
            o.outPath = RenderOptions::kDemoOutput;
    } else {
        if (o.outPath.empty())
            throw UsageError{"--out is missing: name the sound file to write (.wav, .flac or .aiff)"};
        if (o.samplePath.empty() && o.statePath.empty())
            throw UsageError{"--sample is missing: name the sound file to play (or restore one with --state)"};
    }
    if (SoundFileWriter::formatForPath(o.outPath) == 0)
        throw UsageError{"--out '" + o.outPath +
                         "': unknown file type; end it in .wav (32-bit float), .flac or .aiff (24-bit)"};
}

} // namespace

ParsedCommandLine parseCommandLine(const std::vector<std::string>& arguments)
{
    ParsedCommandLine parsed;
    RenderOptions& o = parsed.options;
    std::set<std::string> given;

    using Handler = std::function<void(const std::string&)>;
    // The handlers capture the options by reference and the flags table points into them, so both
    // tables are usable only during this call.
    const std::map<std::string, Handler> withValue = {
        {"--sample", [&](const std::string& v) { o.samplePath = v; }},
        {"--out", [&](const std::string& v) { o.outPath = v; }},
        {"--rate",
         [&](const std::string& v) {
             const auto rate = toInteger(v);
             if (!rate || *rate < kMinRate || *rate > kMaxRate)
                 fail("--rate", v,
                      "not a whole number of hertz from " + std::to_string(kMinRate) + " to " +
                          std::to_string(kMaxRate) + " (the rates Quorvel plays)");
             o.rate = double(*rate);
         }},
        {"--block",
         [&](const std::string& v) {
             const auto block = toInteger(v);
             if (!block || *block < 1 || *block > kMaxBlock)
                 fail("--block", v, "not a whole number of frames from 1 to 65536");
             o.block = std::uint32_t(*block);
         }},
        {"--length",
         [&](const std::string& v) {
             const auto seconds = toDouble(v);
             if (!seconds || !(*seconds > 0.0) || *seconds > kMaxSeconds)
                 fail("--length", v, "not a number of seconds above 0 and up to 86400");
             o.lengthSeconds = *seconds;
         }},
        {"--threads",
         [&](const std::string& v) {
             const auto threads = toInteger(v);
             // The count includes the rendering thread. runRender subtracts one to get the
             // workers, so a 0 let through here would wrap around in unsigned arithmetic.
             if (!threads || *threads < 1 || *threads > RenderOptions::kMaxThreads)
                 fail("--threads", v, "not a whole number of threads from 1 to 33");
             o.threads = std::uint32_t(*threads);
         }},
        {"--param", [&](const std::string& v) { o.parameters.push_back(parseParameter(v)); }},
        {"--loop", [&](const std::string& v) { o.loop = parseLoop(v); }},
        {"--note", [&](const std::string& v) { o.notes.push_back(parseNote(v)); }},
        {"--midi",
         [&](const std::string& v) {
             o.midiPath = v;
             // Remembers where --midi stood among the notes, so that givenEvents can insert the
             // file's events there: with one --note before it and one after, this is 1 and the
             // order is note, file, note.
             o.notesBeforeMidi = o.notes.size();
         }},
        {"--state", [&](const std::string& v) { o.statePath = v; }},
        {"--save-state", [&](const std::string& v) { o.saveStatePath = v; }},
    };
    const std::map<std::string, bool*> flags = {
        {"--list-params", &o.listParameters},
        {"--quiet", &o.quiet},
        {"--demo", &o.demo},
    };
    const std::set<std::string> repeatable = {"--param", "--note"};

    try {
        for (std::size_t i = 0; i < arguments.size(); ++i) {
            std::string name = arguments[i];
            std::optional<std::string> value;
            // Cuts at the first '=', so "--param=Volume=0.5" becomes "--param" with the value
            // "Volume=0.5", which parseParameter splits again. Arguments without the leading
            // dashes stay whole.
            if (const auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
                value = name.substr(eq + 1);
                name.resize(eq);
            }
            // Help wins over whatever follows it, but a mistake in an earlier argument has already
            // thrown by this point.
            if (name == "--help" || name == "-h") {
                parsed.action = ParsedCommandLine::Action::help;
                return parsed;
            }
            if (const auto flag = flags.find(name); flag != flags.end()) {
                if (value)
                    throw UsageError{name + " takes no value"};
                *flag->second = true;
                given.insert(name);
                continue;
            }
            const auto handler = withValue.find(name);
            if (handler == withValue.end())
                throw UsageError{"unknown argument '" + arguments[i] + "' (see --help)"};
            if (!value) {
                if (i + 1 >= arguments.size())
                    throw UsageError{name + " needs a value (see --help)"};
                // The next argument is taken as it is, even when it begins with dashes, and the
                // loop then skips it: after --out, "--quiet" is a file name and not a flag.
                value = arguments[++i];
            }
            if (given.count(name) && !repeatable.count(name))
                throw UsageError{name + " is given twice"};
            // An empty path means "not given" to check and runRender, so without this test
            // "--state=" beside a --sample would be ignored without a word.
            if (value->empty())
                throw UsageError{name + " has an empty value"};
            given.insert(name);
            handler->second(*value);
        }
        // Comes before check, so listing needs neither --sample nor --out. The other arguments
        // have been parsed all the same, and a bad one is still a usage error.
        if (o.listParameters) {
            parsed.action = ParsedCommandLine::Action::listParameters;
            return parsed;
        }
        check(parsed, given);
        parsed.action = ParsedCommandLine::Action::render;
    } catch (const UsageError& e) {
        // The options may be half filled at this point, so only the action and the message count.
        parsed.action = ParsedCommandLine::Action::usageError;
        parsed.error = e.message;
    }
    return parsed;
}

// The ranges and defaults in this text are written out by hand, not built from the constants, so a
// changed limit has to be changed here as well.
std::string usageText()
{
    return R"(usage: quorvel-render --sample IN --out OUT [--rate HZ] [--block FRAMES] [--length SECONDS]
                      [--param "NAME=VALUE"]... [--loop START:STOP]
                      [--note START_S:NOTE:VELOCITY:DURATION_S]... [--midi FILE.mid]
                      [--state FILE] [--save-state FILE] [--threads N] [--list-params] [--quiet]
                      [--demo]

Plays a sound file through the Quorvel granular instrument and writes what it hears.

  --sample IN        the sound file to granulate (decoded at HZ)
  --out OUT          the file to write: .wav (32-bit float), .flac or .aiff (24-bit), stereo
  --rate HZ          sample rate, 8000 to 768000, default 44100
  --block FRAMES     frames per render slice, default 512
  --length SECONDS   output length; default: until the last note has ended and every
                     voice is silent, plus 0.5 s, at most 10 minutes
  --param NAME=VALUE set a parameter by name (any case) or id 0-20; see --list-params
  --loop START:STOP  loop region in frames; default: the whole sample
  --note S:N:V:D     play note N (0-127) at velocity V (1-127) from S seconds for D seconds
  --midi FILE.mid    play a Standard MIDI File (all tracks, tempo map, controllers, pitch wheel)
  --state FILE       restore a saved state (parameters, loop and the sample it names) first;
                     --sample, --loop and --param override it
  --save-state FILE  write the instrument's state after rendering
  --threads N        threads that render, this one included (1: no worker threads);
                     default: the machine's cores, at most 8; the output is the same
  --list-params      print the 21 parameters and exit
  --quiet            no progress bar
  --demo             render a built-in demo (its own sample and phrase) to quorvel-demo.wav
  --help             this text

Exit status: 0 done, 1 failure, 2 usage error.
)";
}

} // namespace quorvel
