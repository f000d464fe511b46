// quorvel-lv2-turtle OUTDIR VERSION: writes the bundle's manifest.ttl, quorvel.ttl and
// presets.ttl from the parameter table and the factory presets, so the ports hosts
// see can never disagree with the instrument.

#include "plugin/FactoryPresets.h"
#include "lv2/QuorvelLv2Uris.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using namespace quorvel;
using namespace quorvel::lv2;

// Each builder streams this first, because a prefix must be declared before it is used. The rdf
// prefix is not among them: pluginTurtle adds it itself, since the scale points from controlPort
// use rdf:value.
constexpr const char* kPrefixes =
    "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
    "@prefix bufsz: <http://lv2plug.in/ns/ext/buf-size#> .\n"
    "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
    "@prefix foaf: <http://xmlns.com/foaf/0.1/> .\n"
    "@prefix log: <http://lv2plug.in/ns/ext/log#> .\n"
    "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix midi: <http://lv2plug.in/ns/ext/midi#> .\n"
    "@prefix opts: <http://lv2plug.in/ns/ext/options#> .\n"
    "@prefix patch: <http://lv2plug.in/ns/ext/patch#> .\n"
    "@prefix pprop: <http://lv2plug.in/ns/ext/port-props#> .\n"
    "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
    "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix rsz: <http://lv2plug.in/ns/ext/resize-port#> .\n"
    "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
    "@prefix ui: <http://lv2plug.in/ns/extensions/ui#> .\n"
    "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
    "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n"
    "@prefix work: <http://lv2plug.in/ns/ext/worker#> .\n"
    "\n";

// Ties one label to one value of one parameter. A parameter may have several entries or none;
// controlPort picks them by id, so they come out in table order.
struct ScalePoint {
    QuorvelParameterID id;
    float value;
    const char* label;
};

// The landmarks of the parameters whose values stand for a unit: hosts show these
// labels beside the 0 to 1 value.
constexpr ScalePoint kScalePoints[] = {
    {kParam_EnvelopeType, 0.0f, "narrow spike"}, {kParam_EnvelopeType, 0.5f, "Hann"},
    {kParam_EnvelopeType, 1.0f, "flat top"},
    {kParam_FrequencyShift, 0.0f, "-5000 Hz"}, {kParam_FrequencyShift, 0.5f, "0 Hz"},
    {kParam_FrequencyShift, 1.0f, "+5000 Hz"},
    {kParam_Attack, 0.0f, "5 ms"}, {kParam_Attack, 1.0f, "15 s"},
    {kParam_Release, 0.0f, "15 ms"}, {kParam_Release, 1.0f, "15 s"},
    {kParam_Pitch, 0.0f, "-24 semitones"}, {kParam_Pitch, 0.25f, "-12 semitones"},
    {kParam_Pitch, 0.5f, "0 semitones"}, {kParam_Pitch, 0.75f, "+12 semitones"},
    {kParam_Pitch, 1.0f, "+24 semitones"},
    {kParam_Smear, 0.0f, "-24 semitones"}, {kParam_Smear, 0.5f, "the note"}, {kParam_Smear, 1.0f, "+24 semitones"},
};

// The shortest decimal that reads back as the same float, always with a point, so
// that Turtle types it as a decimal.
std::string decimal(float value)
{
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    std::string s(text, result.ptr);
    // 1.0f comes back as "1" and becomes "1.0", while 0.25f stays "0.25". A form with an exponent,
    // such as "1e-05", is left alone, since ".0" behind the exponent would not be a number.
    if (s.find_first_of(".e") == std::string::npos)
        s += ".0";
    return s;
}

// Makes a Turtle string literal with its quotation marks, so callers add none. The text must be a
// single line, since this form of literal cannot hold a raw line break.
std::string quoted(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        // A bare quotation mark would end the literal early and a bare backslash would start an
        // escape, so a"b is written as "a\"b".
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// The switches: on for anything but 0, shown by hosts as check boxes.
bool isSwitch(AudioUnitParameterID id) { return isSwitchParameter(id); }

// Builds one parameter's port block with no separator after it; pluginTurtle adds the comma. The
// symbol comes from portSymbol just as in presetsTurtle, which is how a preset's values find their
// ports, so the two must not drift apart.
std::string controlPort(const ParameterSpec& p)
{
    std::ostringstream t;
    t << "    [\n"
      << "        a lv2:InputPort , lv2:ControlPort ;\n"
      << "        lv2:index " << p.id << " ;\n"
      << "        lv2:symbol \"" << portSymbol(p.name).text << "\" ;\n"
      << "        lv2:name " << quoted(p.name) << " ;\n"
      << "        lv2:default " << decimal(p.constructionValue) << " ;\n"
      << "        lv2:minimum " << decimal(kParameterMinimum) << " ;\n"
      << "        lv2:maximum " << decimal(kParameterMaximum);
    // The block so far ends without a semicolon, so each optional property brings its own in front
    // and the closing bracket fits whether or not any follow.
    if (isSwitch(p.id))
        t << " ;\n        lv2:portProperty lv2:toggled";
    bool first = true;
    for (const ScalePoint& s : kScalePoints) {
        if (s.id != p.id)
            continue;
        // The first match opens the lv2:scalePoint property and later ones extend its list with
        // commas. kParam_Attack gives one property with two nodes, "5 ms" at 0.0 and "15 s" at
        // 1.0.
        t << (first ? " ;\n        lv2:scalePoint " : " ,\n            ") << "[ rdfs:label " << quoted(s.label)
          << " ; rdf:value " << decimal(s.value) << " ]";
        first = false;
    }
    t << "\n    ]";
    return t.str();
}

// Builds quorvel.ttl: first the sample and loop properties, then the plug-in with its ports as one
// long object list. LV2 hosts use the two version numbers to choose between installed copies of a
// plug-in.
std::string pluginTurtle(int minorVersion, int microVersion)
{
    std::ostringstream t;
    t << kPrefixes << "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n\n";
    t << "<" << kSampleUri << ">\n"
      << "    a lv2:Parameter ;\n"
      << "    rdfs:label \"Sample\" ;\n"
      << "    rdfs:comment \"The sound file the grains are read from.\" ;\n"
      << "    rdfs:range atom:Path .\n\n";
    // Parallel arrays: index 0 is the start of the loop, index 1 its end. An atom:Int is a signed
    // 32-bit integer, hence the maximum of 2147483647. The end is exclusive, so a loop over frames
    // 0 to 99 ends at 100.
    const char* loopComments[2] = {"First frame of the looped region.", "Frame after the end of the looped region."};
    const char* loopUris[2] = {kLoopStartUri, kLoopEndUri};
    const char* loopLabels[2] = {"Loop Start", "Loop End"};
    for (int i = 0; i < 2; ++i)
        t << "<" << loopUris[i] << ">\n"
          << "    a lv2:Parameter ;\n"
          << "    rdfs:label \"" << loopLabels[i] << "\" ;\n"
          << "    rdfs:comment \"" << loopComments[i] << "\" ;\n"
          << "    rdfs:range atom:Int ;\n"
          << "    lv2:minimum 0 ;\n"
          << "    lv2:maximum 2147483647 .\n\n";

    // This statement stays open: it stops at lv2:port with no object, and the blocks below
    // complete it. The grain display property is not listed as patch:writable, since it passes
    // only between the plug-in and its UI.
    t << "<" << kPluginUri << ">\n"
      << "    a lv2:Plugin , lv2:InstrumentPlugin ;\n"
      << "    doap:name \"Quorvel\" ;\n"
      << "    rdfs:comment \"A polyphonic granular sampler: every note plays the sample as clouds of short "
         "grains.\" ;\n"
      << "    lv2:minorVersion " << minorVersion << " ;\n"
      << "    lv2:microVersion " << microVersion << " ;\n"
      << "    lv2:requiredFeature urid:map , work:schedule ;\n"
      << "    lv2:optionalFeature lv2:hardRTCapable , log:log , opts:options , bufsz:boundedBlockLength ,\n"
      << "        state:threadSafeRestore ;\n"
      << "    opts:supportedOption bufsz:maxBlockLength , bufsz:nominalBlockLength ;\n"
      << "    lv2:extensionData state:interface , work:interface ;\n"
      << "    patch:writable <" << kSampleUri << "> , <" << kLoopStartUri << "> , <" << kLoopEndUri << "> ;\n"
      << "    lv2:port\n";
    // The comma after the last parameter is needed too, because the control port's block follows.
    for (const ParameterSpec& p : kParameters)
        t << controlPort(p) << " ,\n";
    // These ports are written out by hand, with their indices taken from PortIndex. LV2 wants
    // indices from 0 without gaps, so a new enum entry needs a block here as well. With 21
    // parameters the control port is 21 and Render Workers, the last, is 33. The final full stop
    // closes the plug-in's whole statement.
    t << "    [\n"
      << "        a lv2:InputPort , atom:AtomPort ;\n"
      << "        atom:bufferType atom:Sequence ;\n"
      << "        atom:supports midi:MidiEvent , patch:Message ;\n"
      << "        lv2:designation lv2:control ;\n"
      << "        rsz:minimumSize 16384 ;\n"
      << "        lv2:index " << kPortControl << " ;\n"
      << "        lv2:symbol \"control\" ;\n"
      << "        lv2:name \"Control\"\n"
      << "    ] , [\n"
      << "        a lv2:OutputPort , atom:AtomPort ;\n"
      << "        atom:bufferType atom:Sequence ;\n"
      << "        atom:supports patch:Message ;\n"
      << "        lv2:designation lv2:control ;\n"
      << "        rsz:minimumSize 16384 ;\n"
      << "        lv2:index " << kPortNotify << " ;\n"
      << "        lv2:symbol \"notify\" ;\n"
      << "        lv2:name \"Notify\"\n"
      << "    ] , [\n"
      << "        a lv2:OutputPort , lv2:AudioPort ;\n"
      << "        lv2:index " << kPortOutLeft << " ;\n"
      << "        lv2:symbol \"out_left\" ;\n"
      << "        lv2:name \"Left\"\n"
      << "    ] , [\n"
      << "        a lv2:OutputPort , lv2:AudioPort ;\n"
      << "        lv2:index " << kPortOutRight << " ;\n"
      << "        lv2:symbol \"out_right\" ;\n"
      << "        lv2:name \"Right\"\n"
      << "    ] , [\n"
      << "        a lv2:InputPort , lv2:ControlPort ;\n"
      << "        lv2:index " << kPortMpe << " ;\n"
      << "        lv2:symbol \"mpe\" ;\n"
      << "        lv2:name \"MPE\" ;\n"
      << "        rdfs:comment \"Plays an MPE controller: channel 1 moves every note, channels 2 to 16 each "
         "bend, press and slide their own.\" ;\n"
      << "        lv2:default 0 ; lv2:minimum 0 ; lv2:maximum 1 ;\n"
      << "        lv2:portProperty lv2:toggled , lv2:integer\n"
      << "    ] , [\n"
      << "        a lv2:InputPort , lv2:ControlPort ;\n"
      << "        lv2:index " << kPortCapture << " ;\n"
      << "        lv2:symbol \"capture\" ;\n"
      << "        lv2:name \"Capture\" ;\n"
      << "        rdfs:comment \"Records the audio inputs while on; the take becomes the sample when it goes "
         "off or the buffer is full.\" ;\n"
      << "        lv2:default 0 ; lv2:minimum 0 ; lv2:maximum 1 ;\n"
      << "        lv2:portProperty lv2:toggled , lv2:integer\n"
      << "    ] , [\n"
      << "        a lv2:InputPort , lv2:ControlPort ;\n"
      << "        lv2:index " << kPortCaptureSeconds << " ;\n"
      << "        lv2:symbol \"capture_seconds\" ;\n"
      << "        lv2:name \"Capture Length\" ;\n"
      << "        rdfs:comment \"The longest take in seconds; a change is taken when the plug-in is next "
         "activated.\" ;\n"
      << "        lv2:default 10 ; lv2:minimum 1 ; lv2:maximum 60 ;\n"
      << "        lv2:portProperty lv2:integer , pprop:notAutomatic ;\n"
      << "        units:unit units:s\n"
      << "    ] , [\n"
      << "        a lv2:OutputPort , lv2:ControlPort ;\n"
      << "        lv2:index " << kPortInputLevel << " ;\n"
      << "        lv2:symbol \"input_level\" ;\n"
      << "        lv2:name \"Input Level\" ;\n"
      << "        lv2:minimum 0 ; lv2:maximum 1\n"
      << "    ] , [\n"
      << "        a lv2:OutputPort , lv2:ControlPort ;\n"
      << "        lv2:index " << kPortInputClipped << " ;\n"
      << "        lv2:symbol \"input_clipped\" ;\n"
      << "        lv2:name \"Input Clipped\" ;\n"
      << "        lv2:minimum 0 ; lv2:maximum 1 ;\n"
      << "        lv2:portProperty lv2:toggled\n"
      << "    ] , [\n"
      << "        a lv2:InputPort , lv2:AudioPort ;\n"
      << "        lv2:index " << kPortInLeft << " ;\n"
      << "        lv2:symbol \"in_left\" ;\n"
      << "        lv2:name \"Capture Left\"\n"
      << "    ] , [\n"
      << "        a lv2:InputPort , lv2:AudioPort ;\n"
      << "        lv2:index " << kPortInRight << " ;\n"
      << "        lv2:symbol \"in_right\" ;\n"
      << "        lv2:name \"Capture Right\"\n"
      << "    ] , [\n"
      << "        a lv2:InputPort , lv2:ControlPort ;\n"
      << "        lv2:designation lv2:freeWheeling ;\n"
      << "        lv2:portProperty lv2:toggled , lv2:connectionOptional , pprop:notOnGUI ;\n"
      << "        lv2:index " << kPortFreeWheel << " ;\n"
      << "        lv2:symbol \"free_wheeling\" ;\n"
      << "        lv2:name \"Freewheeling\" ;\n"
      << "        lv2:default 0 ;\n"
      << "        lv2:minimum 0 ;\n"
      << "        lv2:maximum 1\n"
      << "    ] , [\n"
      << "        a lv2:InputPort , lv2:ControlPort ;\n"
      << "        lv2:index " << kPortRenderWorkers << " ;\n"
      << "        lv2:symbol \"render_workers\" ;\n"
      << "        lv2:name \"Render Workers\" ;\n"
      << "        rdfs:comment \"Threads of the plug-in's own that build grains ahead of the audio thread, at "
         "most one fewer than the machine's cores. 0 builds every grain on the host's audio thread: for hosts "
         "that already spread their tracks over the cores.\" ;\n"
      << "        lv2:default " << kDefaultPortWorkers << " ; lv2:minimum 0 ; lv2:maximum " << kMaxPortWorkers
      << " ;\n"
      << "        lv2:portProperty lv2:integer , pprop:notAutomatic , pprop:expensive\n"
      << "    ] .\n";
    return t.str();
}

// Used by both manifestTurtle and presetsTurtle, so that the short entry in the manifest and the
// full one in presets.ttl describe the same subject.
std::string presetUri(const FactoryPreset& preset) { return std::string(kPresetUriPrefix) + preset.symbol; }

// Builds presets.ttl, with a value for each parameter in each preset. Ports outside the parameter
// table, such as MPE or Capture, are not mentioned, so a preset leaves them open.
std::string presetsTurtle()
{
    std::ostringstream t;
    t << kPrefixes;
    for (const FactoryPreset& preset : factoryPresets()) {
        t << "<" << presetUri(preset) << ">\n"
          << "    a pset:Preset ;\n"
          << "    lv2:appliesTo <" << kPluginUri << "> ;\n"
          << "    rdfs:label " << quoted(preset.label) << " ;\n"
          << "    lv2:port";
        const auto values = presetValues(preset);
        // values[i] is taken to belong to kParameters[i], so both must keep the same order. The
        // first node follows a space and later ones a comma, which leaves no stray comma before
        // the full stop.
        for (std::size_t i = 0; i < kNumberOfParameters; ++i)
            t << (i == 0 ? " " : " , ") << "[\n        lv2:symbol \"" << portSymbol(kParameters[i].name).text
              << "\" ;\n        pset:value " << decimal(values[i]) << "\n    ]";
        t << " .\n\n";
    }
    return t.str();
}

// Builds manifest.ttl, which a host reads first to learn what the bundle holds. It points to the
// full descriptions through rdfs:seeAlso, so the file names here must match those main writes.
std::string manifestTurtle(bool withUi)
{
    std::ostringstream t;
    t << kPrefixes;
    t << "<" << kPluginUri << ">\n"
      << "    a lv2:Plugin , lv2:InstrumentPlugin ;\n"
      << "    lv2:binary <" << kBinaryName << "> ;\n"
      << "    rdfs:seeAlso <quorvel.ttl> .\n\n";
    // Left out without a UI, since main then writes no quorvel_ui.ttl for the link to reach.
    // Naming the plug-in as subject a second time is fine in Turtle: the statements add up.
    if (withUi)
        t << "<" << kPluginUri << ">\n"
          << "    ui:ui <" << kUiUri << "> .\n\n"
          << "<" << kUiUri << ">\n"
          << "    a ui:X11UI ;\n"
          << "    ui:binary <" << kUiBinaryName << "> ;\n"
          << "    rdfs:seeAlso <quorvel_ui.ttl> .\n\n";
    for (const FactoryPreset& preset : factoryPresets())
        t << "<" << presetUri(preset) << ">\n"
          << "    a pset:Preset ;\n"
          << "    lv2:appliesTo <" << kPluginUri << "> ;\n"
          << "    rdfs:seeAlso <presets.ttl> .\n\n";
    return t.str();
}

// The editor: embedded by its parent window, driven by idle calls, told about the
// notify port's announcements.
std::string uiTurtle()
{
    std::ostringstream t;
    t << kPrefixes;
    // The notification names its port by symbol, which has to equal the "notify" that pluginTurtle
    // gives the port; a renamed port must be changed in both places.
    t << "<" << kUiUri << ">\n"
      << "    a ui:X11UI ;\n"
      << "    lv2:requiredFeature urid:map , ui:parent , ui:idleInterface ;\n"
      << "    lv2:optionalFeature ui:resize , ui:touch , log:log , opts:options ;\n"
      << "    lv2:extensionData ui:idleInterface ;\n"
      << "    ui:portNotification [\n"
      << "        ui:plugin <" << kPluginUri << "> ;\n"
      << "        lv2:symbol \"notify\" ;\n"
      << "        ui:notifyType atom:Object\n"
      << "    ] .\n";
    return t.str();
}

// Replaces the file and reports failure on stderr and in the result. The directory must exist
// already, since opening a stream does not create one.
bool writeFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // Closing before the test matters: text may still sit in the stream's buffer, and a full disk
    // may show only when it is flushed. The same test catches a failed open.
    out.close();
    if (!out) {
        std::fprintf(stderr, "quorvel-lv2-turtle: could not write '%s'\n", path.c_str());
        return false;
    }
    return true;
}

} // namespace

// Exits with 0 when the files were written, 1 when one could not be and 2 when arguments are
// missing.
int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: quorvel-lv2-turtle OUTDIR MINOR_VERSION MICRO_VERSION [--with-ui]\n");
        return 2;
    }
    const std::string dir = argv[1];
    const int minor = std::atoi(argv[2]);
    const int micro = std::atoi(argv[3]);
    // Recognised only as the fourth argument and in this exact spelling; anything else there means
    // no UI.
    const bool withUi = argc > 4 && std::string(argv[4]) == "--with-ui";
    // The chain stops at the first failure: later files are not attempted, and those already
    // written stay.
    const bool ok = writeFile(dir + "/manifest.ttl", manifestTurtle(withUi)) &&
                    writeFile(dir + "/quorvel.ttl", pluginTurtle(minor, micro)) &&
                    writeFile(dir + "/presets.ttl", presetsTurtle()) &&
                    (!withUi || writeFile(dir + "/quorvel_ui.ttl", uiTurtle()));
    return ok ? 0 : 1;
}
