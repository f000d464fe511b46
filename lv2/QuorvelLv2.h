#pragma once

// One instance of the LV2 plug-in: the instrument, its ports, the sample and loop
// properties, the worker and the state.
//
// The instrument is the Quorvel.component inside the LV2 bundle, opened through the
// component registry and driven through the instance API only, as any host drives it.
//
// Threads, as LV2 defines them:
//   audio    run(), workResponse(): parameter ports, MIDI, patch messages, rendering,
//            announcements. Allocates nothing, takes no lock, logs nothing.
//   worker   work(): decodes samples and hands them and the loop bounds over, and tells
//            the instrument whether the host freewheels (the offline-render property)
//            and how many worker threads it runs (which it starts and stops there).
//   control  instantiate, activate, save; restore, also while run() goes on.
// What the worker and the state share (the sample's path and loop, and every control
// call into the instrument) sits behind recordMutex_, which the audio thread never
// takes; what the audio thread announces it owns, updated from the worker's answers
// only. A restore changes the instrument through its own hand-over and raises a flag;
// run() then asks the worker for the record, as after any job.

#include "host/common/QuorvelInstance.h"
#include "lv2/Lv2Urids.h"
#include "lv2/QuorvelLv2Uris.h"
#include "lv2/SampleJobs.h"
#include "plugin/QuorvelGrainDisplay.h"
#include "host/common/CaptureBuffer.h"

#include <lv2/atom/forge.h>
#include <lv2/core/lv2.h>
#include <lv2/log/logger.h>
#include <lv2/state/state.h>
#include <lv2/worker/worker.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace quorvel::lv2 {

class QuorvelLv2 {
public:
    // Null, after a line in the host's log, when the instrument cannot be opened or the
    // host lacks a required feature.                                           // CT
    static QuorvelLv2* create(double rate, const char* bundlePath, const LV2_Feature* const* features);

    void connectPort(std::uint32_t port, void* data);  // RT
    void activate();                                   // OFF
    void run(std::uint32_t frames);                    // RT

    LV2_Worker_Status work(LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle handle,
                           std::uint32_t size, const void* data);      // worker
    LV2_Worker_Status workResponse(std::uint32_t size, const void* data);  // RT

    LV2_State_Status save(LV2_State_Store_Function store, LV2_State_Handle handle, std::uint32_t flags,
                          const LV2_Feature* const* features);  // CT
    LV2_State_Status restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle, std::uint32_t flags,
                             const LV2_Feature* const* features);  // CT, also beside run()

    AudioUnit instrumentUnit() const { return instrument_.unit(); }  // CT

private:
    QuorvelLv2(double rate, const LV2_URID_Map& map);

    // What the worker and the state keep of the sample.
    struct SampleRecord {
        std::string path;          // the sample held, or the one a project named
        bool loaded = false;       // false: none held (or the named one is missing)
        std::uint32_t frames = 0;
        std::uint32_t loopStart = 0;
        std::uint32_t loopStop = 0;
    };

    // audio thread
    void applyParameterPorts();
    void followFreeWheeling();
    void applyMpePort();
    void applyRenderWorkersPort();
    void captureInputs(std::uint32_t frames);
    void handleEvents(std::uint32_t frames);
    void handlePatchSet(const LV2_Atom_Object* set);
    void handleMidi(const std::uint8_t* bytes, std::uint32_t size, std::uint32_t offset);
    void renderUntil(std::uint32_t& position, std::uint32_t end);
    bool schedule(JobKind kind, std::uint32_t value, const char* path, std::uint32_t pathBytes);
    // A set of the sample or a loop bound, dropped when it changes nothing.
    void scheduleSet(JobKind kind, std::uint32_t value, const char* path, std::uint32_t pathBytes);
    bool changesNothing(JobKind kind, std::uint32_t value, const char* path, std::uint32_t pathBytes) const;
    void expectAfter(JobKind kind, std::uint32_t value, const char* path, std::uint32_t pathBytes);
    void takeRestore();
    void startNotifications();
    void announce();
    void sendGrainDisplay(std::uint32_t frames);
    void takeAnnouncement(const SampleAnnouncement& a, const char* path);

    // worker and restore
    // Decodes and hands over; `restoring` words a failure for a project that names a
    // file which is gone, and remembers that file for the next save.
    bool loadSample(const std::string& path, bool keepLoop, std::uint32_t loopStart, std::uint32_t loopStop,
                    bool restoring);
    SampleAnnouncement announcementOf(const SampleRecord& record) const;
    // Hands the record's loop to the instrument; recordMutex_ held.            // worker
    void applyLoop(bool endMoved);
    // The take waiting in the capture buffer becomes the sample.
    void takeCapture();
    // Writes an unsaved take into the project and names it in the record; recordMutex_ held. // CT
    void keepTake(const LV2_Feature* const* features);
    LV2_Worker_Status respondWithRecord(LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle handle);

    double rate_;
    Lv2Urids urids_;
    LV2_Log_Logger logger_{};
    LV2_Worker_Schedule* schedule_ = nullptr;
    QuorvelInstance instrument_;
    std::uint32_t maxFrames_ = 0;  // the longest slice the instrument was initialised for

    // ports
    std::array<const float*, kNumberOfParameters> parameterPorts_{};
    const LV2_Atom_Sequence* control_ = nullptr;
    LV2_Atom_Sequence* notify_ = nullptr;
    float* outLeft_ = nullptr;
    float* outRight_ = nullptr;
    const float* mpePort_ = nullptr;
    const float* capturePort_ = nullptr;
    const float* captureSecondsPort_ = nullptr;
    float* inputLevelPort_ = nullptr;
    float* inputClippedPort_ = nullptr;
    const float* inLeft_ = nullptr;
    const float* inRight_ = nullptr;
    const float* freeWheelPort_ = nullptr;  // lv2:freeWheeling; optional
    const float* renderWorkersPort_ = nullptr;

    // audio thread state
    std::array<float, kNumberOfParameters> applied_{};
    bool applyAllParameters_ = true;
    bool freeWheelOption_ = false;  // what the options said at instantiation
    bool offlineSent_ = false;      // what the worker was last asked to tell the instrument
    std::uint64_t sampleTime_ = 0;
    bool mpeApplied_ = false;
    bool mpeAll_ = true;              // the next cycle sends the MPE port's value whatever it is
    std::int32_t workersSent_ = -1;   // the worker count last handed to the worker; -1: none yet
    bool captureJobWaiting_ = false;  // a take ended and the host had no room for its job yet
    LV2_Atom_Forge forge_{};
    LV2_Atom_Forge_Frame notifyFrame_{};
    bool notifying_ = false;
    bool announcePending_ = false;
    // The UI asked for the grains; frames since the last message of them.
    bool grainDisplayWanted_ = false;
    std::uint64_t framesSinceGrains_ = 0;
    UInt32 grainsSent_ = 0;  // the snapshot last sent
    QuorvelGrainDisplay grainShot_{};
    SampleAnnouncement announced_{};
    std::array<char, kMaxPathBytes + 1> announcedPath_{};
    // What the instrument holds once the sample jobs out are done, as far as this
    // thread can tell: the worker's last answer with what later jobs set laid over it.
    // A part is unknown while a job whose outcome it cannot foresee is out (the loop
    // after a new file, everything after a restore); an unknown part drops nothing.
    struct ExpectedSample {
        bool pathKnown = true;
        bool loopKnown = true;
        bool loaded = false;
        std::uint32_t frames = 0;
        std::uint32_t loopStart = 0;
        std::uint32_t loopStop = 0;
        std::uint32_t pathBytes = 0;
        std::array<char, kMaxPathBytes> path{};
    };
    ExpectedSample expected_;
    std::uint32_t sampleJobsOut_ = 0;  // sample jobs sent and not yet answered
    std::array<unsigned char, sizeof(JobHeader) + kMaxPathBytes> job_{};  // composed here, copied by the host

    // worker and state
    std::atomic<bool> restored_{false};           // a restore changed the record since run() last looked
    std::mutex recordMutex_;
    SampleRecord record_;
    // The take the record names while its path is a capture: name (not yet saved with
    // the project); empty otherwise.
    std::vector<float> take_;
    // Made at instantiation and at an activation with another length; the audio
    // thread only writes into it, the worker takes the take.
    CaptureBuffer capture_;
    double captureSeconds_ = CaptureBuffer::kDefaultSeconds;
};

} // namespace quorvel::lv2
