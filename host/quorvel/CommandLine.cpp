/*
 * Turns the argument list into options for a run, or into a request for help, the version or a
 * usage error. The arguments are read from left to right, and the first one that asks for help or
 * the version, or is wrong, ends the parse, so what follows it is not looked at. An option's value
 * is the argument after it; the form --name=VALUE is not known.
 */
#include "host/quorvel/CommandLine.h"

#include <cstdlib>

namespace quorvel {

ParsedStandaloneCommandLine parseStandaloneCommandLine(const std::vector<std::string>& arguments)
{
    // Starts as a plain run with the default options, which is what an empty argument list gives.
    ParsedStandaloneCommandLine parsed;
    // Returns a copy of the result with the options read so far; the caller should go by the
    // action.
    auto usageError = [&](std::string message) {
        parsed.action = ParsedStandaloneCommandLine::Action::usageError;
        parsed.error = std::move(message);
        return parsed;
    };
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        // Reads the next argument and moves i past it, so the loop does not take it for an option.
        // A missing or empty value is refused and leaves out unchanged. The value may look like an
        // option: "--name --no-gui" names the client "--no-gui".
        auto value = [&](std::string& out) {
            if (i + 1 >= arguments.size() || arguments[i + 1].empty())
                return false;
            out = arguments[++i];
            return true;
        };
        // Answers at once: "--help --bogus" gives the help, while "--bogus --help" is a usage
        // error.
        if (a == "--help" || a == "-h") {
            parsed.action = ParsedStandaloneCommandLine::Action::help;
            return parsed;
        }
        if (a == "--version") {
            parsed.action = ParsedStandaloneCommandLine::Action::version;
            return parsed;
        }
        if (a == "--no-gui") {
            parsed.options.gui = false;
        } else if (a == "--no-connect") {
            parsed.options.connectOutputs = false;
        } else if (a == "--midi-connect") {
            std::string port;
            if (!value(port))
                return usageError("--midi-connect needs a JACK port name, e.g. --midi-connect 'a2j:Keystation [20] (capture): Keystation MIDI 1'");
            parsed.options.midiSources.push_back(port);
        } else if (a == "--capture-connect") {
            std::string port;
            if (!value(port))
                return usageError("--capture-connect needs a JACK audio port name, e.g. --capture-connect system:capture_1");
            // Checked before the push, so the third use fails while the list still holds two
            // ports.
            if (parsed.options.captureSources.size() == 2)
                return usageError("--capture-connect is given more than twice; the capture inputs are in_left and in_right");
            parsed.options.captureSources.push_back(port);
        } else if (a == "--capture-seconds") {
            std::string text;
            if (!value(text))
                return usageError("--capture-seconds needs the longest take in seconds, 1 to 60");
            char* end = nullptr;
            const double seconds = std::strtod(text.c_str(), &end);
            // Refuses text without a number ("abc"), text after the number ("10s") and values out
            // of range. The range test is negated so that NaN, for which each comparison is false,
            // is refused too.
            if (end == text.c_str() || *end != '\0' || !(seconds >= 1.0 && seconds <= 60.0))
                return usageError("--capture-seconds '" + text + "': give a number of seconds from 1 to 60");
            parsed.options.captureSeconds = seconds;
        } else if (a == "--state") {
            // Written straight into the options, so a repeated --state replaces the earlier path,
            // unlike the port options, which collect.
            if (!value(parsed.options.statePath))
                return usageError("--state needs a state file (an XML property list saved by quorvel or quorvel-render)");
        } else if (a == "--name") {
            if (!value(parsed.options.clientName))
                return usageError("--name needs a JACK client name");
        } else {
            // Arguments without dashes end here too, since there are no positional ones.
            return usageError("unknown argument '" + a + "'; quorvel --help lists the options");
        }
    }
    return parsed;
}

// The defaults and limits in this text repeat those in StandaloneOptions and the parser; change
// them together.
std::string standaloneUsageText()
{
    return "Usage: quorvel [options]\n"
           "\n"
           "Quorvel, the granular sampler, as a JACK instrument: two audio outputs and a\n"
           "MIDI input, with its editor in a window.\n"
           "\n"
           "  --no-gui              run without a window (MIDI in, audio out) until SIGINT\n"
           "                        or SIGTERM\n"
           "  --state FILE          start from this state file instead of the last state\n"
           "  --no-connect          leave the outputs unconnected (default: system playback)\n"
           "  --midi-connect PORT   connect a JACK MIDI output port to the MIDI input;\n"
           "                        may be given more than once\n"
           "  --capture-connect PORT\n"
           "                        connect a JACK audio output port to the capture\n"
           "                        inputs: the first to in_left (and in_right when it\n"
           "                        is the only one), a second to in_right\n"
           "  --capture-seconds N   the longest take Capture records, 1 to 60 (default 10)\n"
           "  --name NAME           the JACK client name (default: Quorvel)\n"
           "  --version             print the version\n"
           "  --help                print this text\n"
           "\n"
           "The state at quit is kept in $XDG_CONFIG_HOME/quorvel/last.plist\n"
           "(~/.config/quorvel/last.plist) and restored at the next start. The JACK server\n"
           "is the one JACK_DEFAULT_SERVER names, else the default one.\n";
}

} // namespace quorvel
