#pragma once

// A small offline LV2 host on lilv, enough to play Quorvel.lv2 as a DAW would: it says
// so on the plug-in's lv2:freeWheeling port (setFreeWheeling(false) plays live); URID
// map, a worker on its own thread or inside schedule_work (answers delivered after
// run(), on the calling thread, as hosts do), the host's log, options with the block length, control ports,
// an atom input of MIDI and patch messages, and the notify output read back after
// every cycle. State goes through lilv, with its path mapping.

#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/log/log.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qtest {

// Writes interleaved stereo floats as a 32-bit float WAV at `rate`, the samples the
// LV2 tests hand the plug-in; false when the file cannot be written.
bool writeStereoSample(const std::string& path, double rate, const std::vector<float>& interleaved);

// What the plug-in announced on its notify port, last value per property.
struct Announced {
    std::optional<std::string> sample;
    std::optional<std::int32_t> loopStart;
    std::optional<std::int32_t> loopEnd;
    // Grain messages (atom:Chunk values of the grain display), by cycle.
    std::uint32_t grainMessages = 0;
    std::uint32_t largestGrainMessage = 0;
    std::uint32_t grainMessagesThisCycle = 0;
    std::uint32_t lastGrainCount = 0;
};

class Lv2World {
public:
    // Loads the LV2 specifications and the bundle of this build, or the bundles in
    // the folder given.
    explicit Lv2World(const std::string& lv2Folder = QUORVEL_LV2_PATH);
    ~Lv2World();
    LilvWorld* world() const { return world_; }
    const LilvPlugin* plugin() const { return plugin_; }

    LV2_URID map(const char* uri);
    const char* unmap(LV2_URID urid);
    LV2_URID_Map* mapFeature() { return &map_; }
    LV2_URID_Unmap* unmapFeature() { return &unmap_; }

private:
    LilvWorld* world_ = nullptr;
    const LilvPlugin* plugin_ = nullptr;
    std::mutex mutex_;
    std::map<std::string, LV2_URID> ids_;
    std::vector<std::unique_ptr<std::string>> uris_;
    LV2_URID_Map map_{};
    LV2_URID_Unmap unmap_{};
};

class Lv2TestHost {
public:
    static constexpr std::uint32_t kAtomCapacity = 65536;

    Lv2TestHost(Lv2World& world, double rate, std::uint32_t maxBlock);  // instantiates and activates
    ~Lv2TestHost();

    bool ok() const { return instance_ != nullptr; }
    std::uint32_t portIndex(const char* symbol) const;

    void setControl(std::uint32_t port, float value) { controls_.at(port) = value; }
    // What the lv2:freeWheeling port says from the next cycle on; true at first.
    void setFreeWheeling(bool on) { freeWheel_ = on ? 1.0f : 0.0f; }
    float control(std::uint32_t port) const { return controls_.at(port); }

    // The audio inputs of the next cycles (null: silence); they must hold a cycle.
    void setInputs(const float* left, const float* right)
    {
        inLeft_ = left;
        inRight_ = right;
    }

    // Events for the next cycle, at a frame inside it.
    void midi(std::uint32_t frame, std::uint8_t status, std::uint8_t data1, std::uint8_t data2);
    void setSamplePath(std::uint32_t frame, const std::string& path);
    void setLoopBound(std::uint32_t frame, bool start, std::int32_t value);
    void getProperties(std::uint32_t frame);
    // What the plug-in's UI says when it opens (true) and closes (false).
    void setGrainDisplay(std::uint32_t frame, bool wanted);

    // Runs one cycle of `frames` into left/right (which must hold that many), then
    // delivers the worker's answers.
    void run(std::uint32_t frames, float* left, float* right);
    // Waits until the worker has done everything asked of it so far.
    void waitForWorker();
    // A held worker takes no jobs (they wait in the host's ring, which was made
    // beforehand), so nothing but the audio thread runs while a test counts.
    void holdWorker(bool held);
    // With `inlineWork` the work is done inside schedule_work, on the thread that runs the
    // plug-in, as hosts do while freewheeling; its answers still come after run().
    void runWorkInline(bool inlineWork);
    // Jobs waiting for the worker.
    std::size_t queuedJobs();
    // Called just before and just after the plug-in's run(), for tests that count
    // what run() itself does.
    void setRunHooks(void (*before)(), void (*after)())
    {
        beforeRun_ = before;
        afterRun_ = after;
    }

    const Announced& announced() const { return announced_; }
    std::vector<std::string> logLines();

    // State through lilv: saved to `directory`/state.ttl, restored from a file.
    bool saveState(const std::string& directory);
    bool restoreState(const std::string& stateFile);
    // The same from another thread while an audio thread runs cycles: the port values
    // wait for the next run(), as a host hands them to its audio thread.
    bool restoreStateBesideRun(const std::string& stateFile);
    // Deactivates and activates the instance again, as a host does on a transport reset.
    void reactivate();
    bool applyPreset(const char* presetUri);

    LilvInstance* instance() const { return instance_; }

private:
    static LV2_Worker_Status scheduleWork(LV2_Worker_Schedule_Handle h, std::uint32_t size, const void* data);
    static LV2_Worker_Status respond(LV2_Worker_Respond_Handle h, std::uint32_t size, const void* data);
    static int logPrintf(LV2_Log_Handle h, LV2_URID type, const char* fmt, ...);
    static int logVprintf(LV2_Log_Handle h, LV2_URID type, const char* fmt, va_list ap);
    static const void* portValue(const char* symbol, void* user, std::uint32_t* size, std::uint32_t* type);
    static void setPortValue(const char* symbol, void* user, const void* value, std::uint32_t size, std::uint32_t type);
    static void setPortValueLater(const char* symbol, void* user, const void* value, std::uint32_t size,
                                  std::uint32_t type);

    void workerLoop();
    void readNotifications();
    void resetInput();

    Lv2World& world_;
    LilvInstance* instance_ = nullptr;
    const LV2_Worker_Interface* workerInterface_ = nullptr;

    std::vector<float> controls_;
    std::vector<float> silence_;
    const float* inLeft_ = nullptr;
    const float* inRight_ = nullptr;
    std::mutex pendingMutex_;
    std::vector<std::optional<float>> pendingControls_;  // for the next run()
    float freeWheel_ = 1.0f;
    alignas(8) std::array<std::uint8_t, kAtomCapacity> input_{};
    alignas(8) std::array<std::uint8_t, kAtomCapacity> notify_{};
    LV2_Atom_Forge forge_{};
    LV2_Atom_Forge_Frame sequenceFrame_{};

    std::int32_t maxBlock_ = 0;
    std::int32_t nominalBlock_ = 0;
    std::array<LV2_Options_Option, 3> options_{};
    LV2_Worker_Schedule schedule_{};
    LV2_Log_Log log_{};
    LV2_Feature mapFeature_{}, unmapFeature_{}, scheduleFeature_{}, logFeature_{}, optionsFeature_{},
        boundedFeature_{};
    std::array<const LV2_Feature*, 7> features_{};

    std::mutex workMutex_;
    std::condition_variable workChanged_;
    // Jobs wait in a ring of fixed slots: scheduling one allocates nothing.
    static constexpr std::size_t kJobSlots = 64;
    static constexpr std::size_t kJobBytes = 16384;
    std::vector<std::uint8_t> jobStore_ = std::vector<std::uint8_t>(kJobSlots * kJobBytes);
    std::array<std::uint32_t, kJobSlots> jobSizes_{};
    std::size_t firstJob_ = 0;
    std::size_t jobCount_ = 0;
    std::deque<std::vector<std::uint8_t>> responses_;
    bool held_ = false;
    bool inline_ = false;
    bool working_ = false;
    bool stopping_ = false;
    std::thread worker_;

    void (*beforeRun_)() = nullptr;
    void (*afterRun_)() = nullptr;
    Announced announced_;
    std::vector<std::string> logLines_;
    std::mutex logMutex_;
};

} // namespace qtest
