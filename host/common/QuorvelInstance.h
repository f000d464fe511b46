#pragma once

#include "host/common/InstrumentPort.h"
#include "host/common/LoopRange.h"
#include "plugin/QuorvelProperties.h"
#include "platform/au/AudioBufferListStorage.h"
#include "platform/au/AudioUnitTypes.h"
#include "platform/cf/PropertyList.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {

// One instance of the Quorvel instrument, opened through the component registry the
// way any host opens it, and driven through the instance API only.
//
// Every step answers false on failure and leaves one line in error() that names what
// failed and, where it helps, what to do about it.
class QuorvelInstance : public InstrumentPort {
public:
    // The registry finds the instrument by its description, as the instrument itself
    // declares it (only the constants are shared, no code).
    static constexpr OSType kType = kQuorvelType;
    static constexpr OSType kSubType = kQuorvelSubType;
    static constexpr OSType kManufacturer = kQuorvelManufacturer;

    // The instrument's own properties (global scope, element 0).
    static constexpr AudioUnitPropertyID kAudioDataProperty = kQuorvelProperty_AudioData;
    static constexpr AudioUnitPropertyID kFilePathProperty = kQuorvelProperty_FilePath;
    static constexpr AudioUnitPropertyID kLoopBoundsProperty = kQuorvelProperty_LoopBounds;
    static constexpr AudioUnitPropertyID kFilePathLengthProperty = kQuorvelProperty_FilePathLength;

    // Where the instrument is looked for, after the registry's own directories
    // (QUORVEL_COMPONENT_PATH, the user's and the system's folders): the install tree
    // next to this program, then, for a program run from its build tree, that tree.
    static std::vector<std::string> extraSearchDirectories();  // CT
    // The build tree a program was built in, or null for an installed program. The
    // library's own definition (BuildTreeLocation.cpp) names the build tree; the
    // installed programs and the LV2 plug-in link InstalledLocation.cpp instead, which
    // takes its place, so that nothing installed looks in a folder that may belong to
    // anyone on the user's machine.                                          // CT
    static const char* buildTreeDirectory();

    QuorvelInstance();            // CT
    ~QuorvelInstance() override;  // CT: uninitialises and disposes
    QuorvelInstance(const QuorvelInstance&) = delete;
    QuorvelInstance& operator=(const QuorvelInstance&) = delete;

    // Finds and opens the instrument.                                        // CT
    bool open();
    // Opens the instrument of one Quorvel.component bundle, also when the search path
    // holds other copies (a plug-in that ships its own).                    // CT
    bool openBundle(const std::string& componentBundlePath);
    // The instrument's worker threads that build grains ahead of the render (0:
    // none), made when it is next initialised; `waitForWorkers` for a host that
    // renders offline (a late grain is waited for, not built twice).          // CT
    bool setRenderWorkers(std::uint32_t count, bool waitForWorkers);
    // Output format (stereo float at `rate`), maximum frames per slice, initialise. A
    // rate the instrument does not play is refused first, with rateRefusal()'s line. // CT
    bool initialize(double rate, std::uint32_t maxFramesPerSlice);
    // The line for a rate outside what the instrument plays (isPlayableSampleRate). // CT
    static std::string rateRefusal(double rate);
    // The same for a running instance: uninitialises it first. The instrument keeps its
    // parameters and its sample; sounding notes end.                          // OFF
    bool reinitialize(double rate, std::uint32_t maxFramesPerSlice);

    // Applies a saved state from an XML property-list file.                 // CT
    bool restoreState(const std::string& path);
    // Writes the instrument's state to an XML property-list file.           // CT
    bool saveState(const std::string& path);
    // The state as a dictionary (the caller releases it), and applying one. // CT
    CFPropertyListRef copyState();
    bool applyState(CFPropertyListRef state, const std::string& origin);

    bool setParameter(AudioUnitParameterID id, AudioUnitParameterValue value);     // CT
    // Tells the instrument whether it renders without a deadline (an export, a
    // freewheeling host): then every control change is heard from the next slice,
    // whatever it takes to prepare.                                               // CT
    bool setOfflineRender(bool offline);
    std::optional<AudioUnitParameterValue> parameter(AudioUnitParameterID id);     // CT

    // The editor's file hand-over: audio data, file path (the string reference
    // itself as the data), file-path length, loop bounds. An empty path sends the
    // data and the bounds only.                                                   // CT
    bool handOverSample(const std::vector<float>& interleaved, const std::string& path, LoopRange loop);
    bool setLoopBounds(LoopRange loop);                                            // CT
    std::optional<LoopRange> loopBounds();                                         // CT
    // The path of the sample the instrument holds; empty when it holds none.     // CT
    std::optional<std::string> samplePath();
    // Whether that path names a sample a restored state asked for that did not load. // CT
    bool sampleMissing();

    // InstrumentPort
    bool sendMidi(const MidiMessage& message, std::uint32_t offset = 0) override;                            // RT
    bool render(std::uint64_t startFrame, std::uint32_t frames, float* left, float* right) override;  // RT
    std::string lastError() const override;                                        // CT

    std::string error() const { return lastError(); }                              // CT
    AudioUnit unit() const { return unit_; }                                       // CT

private:
    bool fail(const std::string& what, OSStatus status);
    bool fail(const std::string& what);
    bool openComponent(AudioComponent component);
    bool setCustomProperty(AudioUnitPropertyID id, const void* data, UInt32 size, const char* what);

    // A failure while rendering is only recorded there; lastError() words it.
    enum class RenderFailure { none, midi, render };
    RenderFailure renderFailure_ = RenderFailure::none;
    OSStatus renderStatus_ = noErr;
    std::uint64_t renderFrame_ = 0;
    std::uint64_t nextFrame_ = 0;  // where the next slice starts: where MIDI lands

    AudioUnit unit_ = nullptr;
    bool initialized_ = false;
    std::string error_;
    AudioBufferListStorage buffers_{2};
};

} // namespace quorvel
