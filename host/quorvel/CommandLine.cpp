/*
 * Turns the standalone program's arguments into options and one action, and holds the usage text.
 * Arguments are read once from left to right, and the first request for help or the version, or
 * the first mistake, ends the reading. Nothing is printed or opened here; the caller acts on the
 * result.
 */
#include "host/quorvel/CommandLine.h"

namespace quorvel {

ParsedStandaloneCommandLine parseStandaloneCommandLine(const std::vector<std::string>& arguments)
{
    ParsedStandaloneCommandLine parsed;
    // Returns a copy of the result with the error filled in, so a caller can leave with it in one
    // statement. Options read before the mistake stay set in it.
    auto usageError = [&](std::string message) {
        parsed.action = ParsedStandaloneCommandLine::Action::usageError;
        parsed.error = std::move(message);
        return parsed;
    };
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        // Takes the next argument as the option's value and steps past it, so the loop does not
        // read it as an option. A missing or empty value gives false and leaves out unchanged. A
        // leading dash is not special: in "--state --no-gui" the file is "--no-gui".
        auto value = [&](std::string& out) {
            if (i + 1 >= arguments.size() || arguments[i + 1].empty())
                return false;
            out = arguments[++i];
            return true;
        };
        // Order decides: "--help --bogus" asks for help, while "--bogus --help" is a usage error.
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
            // Each use adds a port, whereas a repeated --state or --name keeps the last value.
            parsed.options.midiSources.push_back(port);
        } else if (a == "--state") {
            if (!value(parsed.options.statePath))
                return usageError("--state needs a state file (an XML property list saved by quorvel or quorvel-render)");
        } else if (a == "--name") {
            if (!value(parsed.options.clientName))
                return usageError("--name needs a JACK client name");
        } else {
            return usageError("unknown argument '" + a + "'; quorvel --help lists the options");
        }
    }
    return parsed;
}

// Written by hand apart from the parser, so a new option has to be added in both places.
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
           "  --name NAME           the JACK client name (default: Quorvel)\n"
           "  --version             print the version\n"
           "  --help                print this text\n"
           "\n"
           "The state at quit is kept in $XDG_CONFIG_HOME/quorvel/last.plist\n"
           "(~/.config/quorvel/last.plist) and restored at the next start. The JACK server\n"
           "is the one JACK_DEFAULT_SERVER names, else the default one.\n";
}

} // namespace quorvel
