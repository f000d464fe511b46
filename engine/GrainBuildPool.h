#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include <semaphore.h>

namespace quorvel {

struct GrainBuildJob;

// The worker threads of one instrument instance, which build grains whole ahead of
// their start (GrainBuildJob.h) while the render thread goes on.
//
// Threads are made when the pool is made (at initialisation), at real-time priority
// where the system allows it and at normal priority otherwise. Each worker has its
// own grain builder, spectral effect and transforms, so a grain comes out of it with
// the bits the render thread would have given it. The render thread submits and
// takes back jobs without waiting, locking or allocating: jobs sit in a fixed set of
// slots, and a worker is woken by a semaphore post.
class GrainBuildPool {
public:
    static constexpr std::uint32_t kMaxWorkers = 32;
    static constexpr std::uint32_t kSlots = 64;

    // `workers` threads (cut to kMaxWorkers; 0 makes a pool that builds nothing)
    // for grains of engines at `sampleRate`.                                  // CT
    GrainBuildPool(std::uint32_t workers, float sampleRate);
    // Stops and joins the workers; every job must have been withdrawn.         // CT
    ~GrainBuildPool();
    GrainBuildPool(const GrainBuildPool&) = delete;
    GrainBuildPool& operator=(const GrainBuildPool&) = delete;

    // Another number of threads while engines render: the workers finish the job
    // they hold and stop, and `workers` threads start in their place. Jobs queued
    // meanwhile wait for the new threads or are built by their engines, as a late
    // grain is. The per-worker state of the largest count so far stays made. Not
    // while started jobs are held.                                            // CT
    void setWorkerCount(std::uint32_t workers);

    std::uint32_t workerCount() const { return running_.load(std::memory_order_relaxed); }   // CT RT
    // How many workers run at real-time priority.                             // CT
    std::uint32_t realtimeWorkers() const { return realtimeWorkers_; }

    // While off, engines submit nothing and build every grain themselves.      // CT RT
    void setEnabled(bool on) { enabled_.store(on, std::memory_order_relaxed); }
    bool enabled() const { return workerCount() > 0 && enabled_.load(std::memory_order_relaxed); }

    // Rendering offline, an engine whose grain a worker is building waits for it
    // rather than build it again; live, it never waits.                        // CT RT
    void setRenderWaits(bool on) { renderWaits_.store(on, std::memory_order_relaxed); }
    bool renderWaits() const { return renderWaits_.load(std::memory_order_relaxed); }

    // Queues an idle job whose inputs are written and wakes a worker; false (the job
    // stays idle) when every slot is taken.                                  // RT
    bool submit(GrainBuildJob& job);
    // Takes back a queued job no worker has started: true when it is idle again. // RT
    static bool reclaim(GrainBuildJob& job);
    // Takes the job out of the pool for good before its owner goes: waits for a
    // worker that has started it, and until no worker can still look at it.   // CT
    void withdraw(GrainBuildJob& job);

    // Jobs started so far, counted in the order workers start them. A worker that
    // is busy with a job numbered up to a count read after some job was taken back
    // may still read what that job read.                                      // RT CT
    std::uint64_t startCount() const { return starts_.load(); }
    bool busyWithStartsUpTo(std::uint64_t count) const;
    // Waits until busyWithStartsUpTo(count) is false.                          // CT
    void waitForStartsUpTo(std::uint64_t count) const;

    // The render thread joining the work: builds one job still queued, as a worker
    // would, on the calling thread (never held). False when none waits.        // RT
    bool helpWithOne();

    // What building `frames` grain frames has cost lately, in nanoseconds, and
    // noting what a build cost; both measured by whoever builds.               // RT
    std::int64_t buildCostNanos(std::uint32_t frames, bool spectral) const;
    void noteBuild(std::uint32_t frames, bool spectral, std::int64_t nanos);
    // A monotonic clock in nanoseconds (read without a system call).          // RT
    static std::int64_t now();

    // True when no job waits in a slot and no worker looks at one.           // CT RT
    bool idle() const;

    // Grains the workers (and the render thread helping them) have built.     // CT RT
    std::uint64_t jobsBuilt() const { return built_.load(std::memory_order_relaxed); }

    // For tests: while held, a worker that has started a job does not finish it. // CT
    void holdStartedJobs(bool hold);
    // For tests: how many workers hold a started job now.                      // CT
    std::uint32_t heldJobs() const { return held_.load(); }

private:
    struct Worker;
    void run(Worker& worker);
    GrainBuildJob* takeQueued();
    void build(Worker& worker, GrainBuildJob& job, bool onWorker);
    void startThreads(std::uint32_t count);   // countMutex_ held
    void stopThreads();                       // countMutex_ held

    float sampleRate_;
    // Made up to made_ and kept until the pool goes, so that the render thread may
    // look at any of them (busyWithStartsUpTo) while threads come and go.
    std::array<std::unique_ptr<Worker>, kMaxWorkers> workers_;
    std::unique_ptr<Worker> helper_;   // the render thread's, when it helps
    std::atomic<std::uint32_t> made_{0};
    std::atomic<std::uint32_t> running_{0};
    std::mutex countMutex_;   // control threads: the threads started and stopped
    std::array<std::thread, kMaxWorkers> threads_;
    std::atomic<GrainBuildJob*> slots_[kSlots] = {};
    sem_t wake_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> enabled_{true};
    std::atomic<bool> renderWaits_{false};
    std::atomic<bool> hold_{false};
    std::atomic<std::uint32_t> held_{0};
    std::atomic<std::uint64_t> starts_{0};
    std::atomic<std::uint64_t> built_{0};
    // Nanoseconds per 1024 frames, plain and through the spectral effect.
    std::atomic<std::uint32_t> plainCost_{0};
    std::atomic<std::uint32_t> spectralCost_{0};
    std::uint32_t realtimeWorkers_ = 0;
};

} // namespace quorvel
