#include "host/render/RenderJob.h"

#include "host/common/QuorvelInstance.h"
#include "host/render/DemoPhrase.h"
#include "host/render/DemoSample.h"
#include "host/render/EventSchedule.h"
#include "host/render/InterruptCleanup.h"
#include "host/render/MidiFileReader.h"
#include "host/render/OutputSafety.h"
#include "host/render/ParameterNames.h"
#include "host/render/PerformanceRenderer.h"
#include "host/render/ProgressBar.h"
#include "host/render/SoundFileWriter.h"
#include "audiofile/DecodedAudio.h"
#include "plugin/QuorvelParameters.h"
#include "platform/cf/CFDictionary.h"
#include "platform/cf/CFString.h"
#include "platform/cf/PropertyList.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cmath>
#include <filesystem>
#include <thread>

namespace quorvel {

namespace {

constexpr double kTailSeconds = 0.5;
constexpr double kMaxDefaultSeconds = 600.0;
// The most frames one output file takes: a 32-bit float WAV stays below 4 GiB.
constexpr std::uint64_t kMaxOutputFrames = (0xFFFFFFFFull - 4096) / 8;

class SoundFileSink : public FrameSink {
public:
    explicit SoundFileSink(SoundFileWriter& writer) : writer_(writer) {}
    bool write(const float* interleaved, std::size_t frames) override { return writer_.write(interleaved, frames); }
    std::string lastError() const override { return writer_.error(); }

private:
    SoundFileWriter& writer_;
};

int failure(std::FILE* errors, const std::string& line)
{
    std::fprintf(errors, "quorvel-render: %s\n", line.c_str());
    return kExitFailure;
}

// --state, without the sample it names when --sample (or --demo) replaces it: that
// sample would be decoded only to be let go, and held beside the one that replaces it.
bool restoreState(QuorvelInstance& instrument, const std::string& path, bool sampleGiven)
{
    if (!sampleGiven)
        return instrument.restoreState(path);
    std::string reason;
    CFPropertyListRef state = PropertyList::readFile(path, &reason);
    if (state == nullptr) {
        instrument.restoreState(path);  // words the same failure
        return false;
    }
    bool applied = false;
    if (CFGetTypeID(state) == CFDictionaryGetTypeID()) {
        CFMutableDictionaryRef withoutSample =
            CFDictionaryCreateMutableCopy(nullptr, 0, static_cast<CFDictionaryRef>(state));
        CFDictionaryRemoveValue(withoutSample, CFSTR("Path"));
        applied = instrument.applyState(withoutSample, "'" + path + "'");
        CFRelease(withoutSample);
    } else {
        applied = instrument.applyState(state, "'" + path + "'");
    }
    CFRelease(state);
    return applied;
}

// A refused argument found only once its file is known: the same exit as one the
// command line parser refuses.
int usageFailure(std::FILE* errors, const std::string& line)
{
    std::fprintf(errors, "quorvel-render: %s\n", line.c_str());
    return kExitUsage;
}

std::string loopText(LoopRange loop) { return std::to_string(loop.start) + ":" + std::to_string(loop.stop); }

// The longest any release can take after the last event: the instrument's fade is
// 15 ms plus Release x 15 s, from a level of at most 1.
std::uint64_t releaseFrames(AudioUnitParameterValue release, double rate, std::uint32_t block)
{
    const double r = std::isfinite(release) ? std::max(0.0, double(release)) : 0.0;
    const double frames = std::ceil((0.015 + r * 15.0) * rate);
    return std::uint64_t(std::min(frames, kMaxDefaultSeconds * rate)) + block;
}

std::vector<TimedMidiEvent> givenEvents(const RenderOptions& options, const MidiFileContents& midi)
{
    std::vector<TimedMidiEvent> events;
    if (options.demo)
        return demoPhrase();
    for (std::size_t i = 0; i < options.notes.size(); ++i) {
        if (i == options.notesBeforeMidi)
            events.insert(events.end(), midi.events.begin(), midi.events.end());
        appendNoteEvents(options.notes[i], events);
    }
    if (options.notesBeforeMidi >= options.notes.size())
        events.insert(events.end(), midi.events.begin(), midi.events.end());
    return events;
}

// A reader that went away (quorvel-render --help | head -1) is a failed write like any
// other, not a signal.
int writeText(const std::string& text, std::FILE* out, std::FILE* errors)
{
    if (std::fputs(text.c_str(), out) < 0 || std::fflush(out) != 0)
        return failure(errors, std::string("could not write to standard output: ") + std::strerror(errno));
    return kExitOk;
}

} // namespace

int runRender(const RenderOptions& options, std::FILE* errors)
{
    if (const std::string clash = findOutputClash(options); !clash.empty()) {
        std::fprintf(errors, "quorvel-render: %s\n", clash.c_str());
        return kExitUsage;
    }
    if (!options.saveStatePath.empty())
        if (const std::string unwritable = checkStateFolderWritable(options.saveStatePath); !unwritable.empty())
            return failure(errors, unwritable);

    MidiFileContents midi;
    if (!options.midiPath.empty()) {
        midi = readMidiFile(options.midiPath);
        if (!midi.ok)
            return failure(errors, "--midi: " + midi.error);
    }
    const EventSchedule schedule(givenEvents(options, midi), options.rate);

    LengthPolicy length;
    length.tailFrames = EventSchedule::frameAt(kTailSeconds, options.rate);
    length.maxFrames = EventSchedule::frameAt(kMaxDefaultSeconds, options.rate);
    if (options.lengthSeconds) {
        const std::uint64_t frames = EventSchedule::frameAt(*options.lengthSeconds, options.rate);
        if (frames > kMaxOutputFrames) {
            char line[160];
            std::snprintf(line, sizeof line, "--length: %g s at %d Hz is more than one sound file can hold",
                          *options.lengthSeconds, int(options.rate));
            return failure(errors, line);
        }
        length.fixedFrames = std::max<std::uint64_t>(frames, 1);
    }

    // The output goes to a temporary file beside OUT from the start, so an unwritable
    // folder is reported before any work is done.
    SoundFileWriter writer;
    {
        const InterruptCleanup::Hold hold;
        if (!writer.open(options.outPath, int(options.rate)))
            return failure(errors, "--out: " + writer.error());
        InterruptCleanup::watch(writer.temporaryPath());
    }
    struct StopWatching {
        ~StopWatching() { InterruptCleanup::clear(); }
    } stopWatching;

    std::vector<float> sample;
    std::string samplePath;
    if (options.demo) {
        sample = synthesiseDemoSample(options.rate);
    } else if (!options.samplePath.empty()) {
        DecodedAudio decoded = decodeStereoFloat(options.samplePath, options.rate);
        if (!decoded.ok())
            return failure(errors, "--sample: " + decoded.message);
        if (decoded.frameCount() == 0)
            return failure(errors, "--sample '" + options.samplePath + "': the file holds no audio");
        // Grains read between neighbouring frames: a single frame would play silence.
        if (decoded.frameCount() < 2)
            return failure(errors, "--sample '" + options.samplePath +
                                       "': the file holds a single frame of audio; a sample needs at least two");
        sample = std::move(decoded.samples);
        // Saved states name the sample by its absolute path, so they reload from anywhere.
        std::error_code ec;
        const auto absolute = std::filesystem::absolute(options.samplePath, ec);
        samplePath = ec ? options.samplePath : absolute.lexically_normal().string();
    }

    QuorvelInstance instrument;
    const std::uint32_t threads = options.threads.value_or(
        std::clamp<std::uint32_t>(std::thread::hardware_concurrency(), 1, RenderOptions::kDefaultMaxThreads));
    // A file has no deadline: every change is heard exactly where it is made, and a
    // grain a worker is still building is waited for.
    if (!instrument.open() || !instrument.setRenderWorkers(threads - 1, true) ||
        !instrument.initialize(options.rate, options.block) || !instrument.setOfflineRender(true))
        return failure(errors, instrument.error());
    if (!options.statePath.empty() && !restoreState(instrument, options.statePath, !sample.empty()))
        return failure(errors, "--state: " + instrument.error());

    std::vector<ParameterSetting> parameters = options.demo ? demoParameters() : std::vector<ParameterSetting>{};
    parameters.insert(parameters.end(), options.parameters.begin(), options.parameters.end());
    bool reverseChanged = false;
    for (const ParameterSetting& p : parameters) {
        if (!instrument.setParameter(p.id, p.value))
            return failure(errors, instrument.error());
        reverseChanged = reverseChanged || p.id == kParam_ReverseFile;
    }

    if (!sample.empty()) {
        const auto frames = std::uint32_t(std::min<std::size_t>(sample.size() / 2, 0xFFFFFFFFu));
        LoopRange loop = options.loop.value_or(LoopRange{0, frames});
        if (loop.start >= frames)
            return usageFailure(errors, "--loop " + loopText(loop) + ": the sample has only " + std::to_string(frames) +
                                            " frames at " + std::to_string(int(options.rate)) +
                                            " Hz, so the loop would be empty; START must be below that");
        if (loop.stop > frames) {
            std::fprintf(errors, "quorvel-render: --loop %s ends past the sample (%u frames at %d Hz); looping %s\n",
                         loopText(loop).c_str(), unsigned(frames), int(options.rate),
                         loopText(LoopRange{loop.start, frames}).c_str());
            loop.stop = frames;
        }
        if (!instrument.handOverSample(sample, samplePath, loop))
            return failure(errors, instrument.error());
        // The instrument holds its own copy now; a long sample is not kept twice.
        std::vector<float>().swap(sample);
    } else if (options.loop || reverseChanged) {
        // The instrument picks the sample's direction when loop bounds arrive, so a new
        // Reverse File setting over a restored state takes effect only with them.
        const auto loop = options.loop ? options.loop : instrument.loopBounds();
        if (!loop)
            return failure(errors, instrument.error());
        if (!instrument.setLoopBounds(*loop)) {
            if (options.loop)
                return usageFailure(errors, "--loop " + loopText(*loop) +
                                                ": the loop lies past the end of the sample the state loaded, so it "
                                                "would be empty; choose a START below the sample's length");
            return failure(errors, instrument.error());
        }
    }

    const auto release = instrument.parameter(kParam_Release);
    if (!release)
        return failure(errors, instrument.error());
    length.releaseFrames = releaseFrames(*release, options.rate, options.block);

    std::fflush(stdout);
    ProgressBar progress(errors, !options.quiet && ProgressBar::isTerminal(errors), options.rate);
    PerformanceRenderer renderer(instrument, schedule, options.block);
    SoundFileSink sink(writer);
    const RenderOutcome outcome =
        renderer.run(length, sink, [&](std::uint64_t done, std::uint64_t expected) { progress.update(done, expected); });
    progress.finish();
    if (!outcome.ok)
        return failure(errors, outcome.error);
    if (outcome.stoppedAtMaximum)
        std::fprintf(errors, "quorvel-render: still sounding after %g s (a held note or pedal?); stopped there, "
                             "use --length for another length\n", kMaxDefaultSeconds);

    // The audio is the long work: it is kept even if the state cannot be written.
    if (!writer.commit())
        return failure(errors, "--out: " + writer.error());
    // The state goes through a temporary file of its own, which the signal cleanup
    // does not watch: outside signals wait the few milliseconds of its write instead.
    const bool stateSaved = [&] {
        const InterruptCleanup::Hold hold;
        return options.saveStatePath.empty() || instrument.saveState(options.saveStatePath);
    }();
    if (!stateSaved)
        return failure(errors, "--save-state: " + instrument.error() + "; the audio was written to " +
                                   options.outPath + " and is kept");
    if (!options.quiet)
        std::fprintf(errors, "quorvel-render: wrote %s (%.3f s at %d Hz)\n", options.outPath.c_str(),
                     double(outcome.frames) / options.rate, int(options.rate));
    return kExitOk;
}

int renderMain(const std::vector<std::string>& arguments, std::FILE* out, std::FILE* errors)
{
    const ParsedCommandLine parsed = parseCommandLine(arguments);
    switch (parsed.action) {
    case ParsedCommandLine::Action::help:
        return writeText(usageText(), out, errors);
    case ParsedCommandLine::Action::listParameters:
        return writeText(parameterTable(), out, errors);
    case ParsedCommandLine::Action::usageError:
        std::fprintf(errors, "quorvel-render: %s\n", parsed.error.c_str());
        return kExitUsage;
    case ParsedCommandLine::Action::render:
        break;
    }
    return runRender(parsed.options, errors);
}

} // namespace quorvel
