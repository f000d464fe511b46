#include "engine/GrainBuildPool.h"

#include "engine/GrainBuildJob.h"
#include "engine/QuorvelCore.h"
#include "random/RandomStream.h"
#include "spectral/SpectralWorkspace.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <pthread.h>
#include <sched.h>
#include <system_error>
#include <time.h>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace quorvel {
namespace {

// Below any audio thread a host runs at real-time priority, above every ordinary one.
constexpr int kWorkerPriority = 1;

std::uint32_t callerFloatMode()
{
#if defined(__SSE__) || defined(__x86_64__)
    return _mm_getcsr();
#else
    return 0;
#endif
}

// The submitting thread's rounding and flush-to-zero modes, for one job.
class FloatModeScope {
public:
#if defined(__SSE__) || defined(__x86_64__)
    explicit FloatModeScope(std::uint32_t mode) : saved_(_mm_getcsr()) { _mm_setcsr(mode); }
    ~FloatModeScope() { _mm_setcsr(saved_); }

private:
    std::uint32_t saved_;
#else
    explicit FloatModeScope(std::uint32_t) {}
#endif
};

} // namespace

struct GrainBuildPool::Worker {
    explicit Worker(float sampleRate)
        : builder(sampleRate), shifter(sampleRate, random, &workspace)
    {
        QuorvelCore::allocateSpectralWorkspace(workspace, sampleRate);
        shifter.allocateFFTBuffer(std::max<std::uint32_t>(1, QuorvelCore::grainCapacityFor(sampleRate)));
    }

    WholeGrainBuilder builder;
    RandomStream random;   // a job's stream, moved on to each grain's draw point
    SpectralWorkspace workspace;
    FrequencyShifter shifter;
    // The start number of the job it is looking at, or 0.
    std::atomic<std::uint64_t> busyWith{0};
};

std::int64_t GrainBuildPool::now()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return std::int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

GrainBuildPool::GrainBuildPool(std::uint32_t workers, float sampleRate)
    : sampleRate_(sampleRate), helper_(std::make_unique<Worker>(sampleRate))
{
    if (sem_init(&wake_, 0, 0) != 0)
        throw std::system_error(errno, std::generic_category(), "GrainBuildPool: cannot make its semaphore");
    std::lock_guard<std::mutex> lock(countMutex_);
    startThreads(std::min(workers, kMaxWorkers));
}

GrainBuildPool::~GrainBuildPool()
{
    {
        std::lock_guard<std::mutex> lock(countMutex_);
        stopThreads();
    }
    sem_destroy(&wake_);
}

void GrainBuildPool::setWorkerCount(std::uint32_t workers)
{
    const std::uint32_t count = std::min(workers, kMaxWorkers);
    std::lock_guard<std::mutex> lock(countMutex_);
    if (count == running_.load(std::memory_order_relaxed))
        return;
    stopThreads();
    startThreads(count);
}

void GrainBuildPool::startThreads(std::uint32_t count)
{
    // Each worker's builder and transforms are made once, before its first thread.
    for (std::uint32_t i = made_.load(std::memory_order_relaxed); i < count; ++i) {
        workers_[i] = std::make_unique<Worker>(sampleRate_);
        made_.store(i + 1, std::memory_order_release);
    }
    realtimeWorkers_ = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        threads_[i] = std::thread([this, worker = workers_[i].get()] { run(*worker); });
        sched_param param{};
        param.sched_priority = kWorkerPriority;
        // Refused without the right to real-time scheduling: the worker then runs at
        // normal priority, which only makes a late grain likelier.
        if (pthread_setschedparam(threads_[i].native_handle(), SCHED_FIFO, &param) == 0)
            ++realtimeWorkers_;
    }
    running_.store(count, std::memory_order_relaxed);
    // Jobs queued while no thread ran are found by the new ones.
    for (std::uint32_t i = 0; i < count; ++i)
        sem_post(&wake_);
}

void GrainBuildPool::stopThreads()
{
    const std::uint32_t count = running_.load(std::memory_order_relaxed);
    // From here engines build their grains themselves; a worker ends at its next wait.
    running_.store(0, std::memory_order_relaxed);
    holdStartedJobs(false);
    stopping_.store(true);
    for (std::uint32_t i = 0; i < count; ++i)
        sem_post(&wake_);
    for (std::uint32_t i = 0; i < count; ++i)
        threads_[i].join();
    stopping_.store(false);
}

bool GrainBuildPool::submit(GrainBuildJob& job)
{
    if (!enabled())
        return false;
    job.floatMode = callerFloatMode();
    // Queued before it can be seen: a worker that finds it in a slot may start it.
    job.state.store(GrainBuildJob::kQueued, std::memory_order_release);
    for (std::atomic<GrainBuildJob*>& slot : slots_) {
        GrainBuildJob* empty = nullptr;
        if (slot.load(std::memory_order_relaxed) == nullptr && slot.compare_exchange_strong(empty, &job)) {
            sem_post(&wake_);
            return true;
        }
    }
    // Every slot is taken; a worker that still found it in one under an earlier
    // submission may have started it meanwhile.
    return !reclaim(job);
}

bool GrainBuildPool::reclaim(GrainBuildJob& job)
{
    int queued = GrainBuildJob::kQueued;
    // A slot may still name it; a worker that finds it there sees it idle (or queued
    // again, with its new inputs) and acts on that.
    return job.state.compare_exchange_strong(queued, GrainBuildJob::kIdle, std::memory_order_acq_rel);
}

void GrainBuildPool::withdraw(GrainBuildJob& job)
{
    for (std::atomic<GrainBuildJob*>& slot : slots_) {
        GrainBuildJob* named = &job;
        slot.compare_exchange_strong(named, nullptr);
    }
    reclaim(job);
    while (job.state.load(std::memory_order_acquire) == GrainBuildJob::kRunning)
        std::this_thread::yield();
    // A worker may have taken it from a slot before it was withdrawn and not yet
    // looked at its state.
    waitForStartsUpTo(startCount());
    job.state.store(GrainBuildJob::kIdle, std::memory_order_relaxed);
}

bool GrainBuildPool::busyWithStartsUpTo(std::uint64_t count) const
{
    const auto busy = [count](const Worker& w) {
        const std::uint64_t at = w.busyWith.load();
        return at != 0 && at <= count;
    };
    const std::uint32_t made = made_.load(std::memory_order_acquire);
    for (std::uint32_t i = 0; i < made; ++i)
        if (busy(*workers_[i]))
            return true;
    return busy(*helper_);
}

bool GrainBuildPool::idle() const
{
    for (const std::atomic<GrainBuildJob*>& slot : slots_)
        if (slot.load() != nullptr)
            return false;
    return !busyWithStartsUpTo(std::numeric_limits<std::uint64_t>::max());
}

void GrainBuildPool::waitForStartsUpTo(std::uint64_t count) const
{
    while (busyWithStartsUpTo(count))
        std::this_thread::yield();
}

void GrainBuildPool::holdStartedJobs(bool hold)
{
    hold_.store(hold);
    if (!hold)
        hold_.notify_all();
}

GrainBuildJob* GrainBuildPool::takeQueued()
{
    for (std::atomic<GrainBuildJob*>& slot : slots_) {
        if (slot.load(std::memory_order_relaxed) == nullptr)
            continue;
        if (GrainBuildJob* job = slot.exchange(nullptr))
            return job;
    }
    return nullptr;
}

bool GrainBuildPool::helpWithOne()
{
    Worker& worker = *helper_;
    worker.busyWith.store(starts_.fetch_add(1) + 1);
    GrainBuildJob* job = takeQueued();
    if (job != nullptr) {
        int queued = GrainBuildJob::kQueued;
        if (job->state.compare_exchange_strong(queued, GrainBuildJob::kRunning, std::memory_order_acq_rel))
            build(worker, *job, false);
    }
    worker.busyWith.store(0);
    // A job found taken back by its owner was no work, but another may wait.
    return job != nullptr;
}

void GrainBuildPool::noteBuild(std::uint32_t frames, bool spectral, std::int64_t nanos)
{
    if (frames == 0 || nanos <= 0)
        return;
    std::atomic<std::uint32_t>& rate = spectral ? spectralCost_ : plainCost_;
    const std::uint64_t measured = std::min<std::uint64_t>(
        std::numeric_limits<std::uint32_t>::max(), (static_cast<std::uint64_t>(nanos) << 10) / frames);
    const std::uint64_t old = rate.load(std::memory_order_relaxed);
    // Follows the latest builds, one in eight; a race between builders loses one.
    rate.store(static_cast<std::uint32_t>(old == 0 ? measured : (old * 7 + measured) / 8), std::memory_order_relaxed);
}

std::int64_t GrainBuildPool::buildCostNanos(std::uint32_t frames, bool spectral) const
{
    const std::uint64_t rate = (spectral ? spectralCost_ : plainCost_).load(std::memory_order_relaxed);
    return static_cast<std::int64_t>((rate * frames) >> 10);
}

void GrainBuildPool::run(Worker& worker)
{
    for (;;) {
        while (sem_wait(&wake_) != 0 && errno == EINTR) {
        }
        if (stopping_.load())
            return;
        // One post per job, but a worker takes whatever it finds.
        for (;;) {
            // Numbered before it looks into a slot, so that whoever takes a job back
            // can tell when no worker can still be reading it (startCount).
            worker.busyWith.store(starts_.fetch_add(1) + 1);
            GrainBuildJob* job = takeQueued();
            if (job == nullptr) {
                worker.busyWith.store(0);
                break;
            }
            int queued = GrainBuildJob::kQueued;
            if (job->state.compare_exchange_strong(queued, GrainBuildJob::kRunning, std::memory_order_acq_rel))
                build(worker, *job, true);
            worker.busyWith.store(0);
        }
    }
}

void GrainBuildPool::build(Worker& worker, GrainBuildJob& job, bool onWorker)
{
    if (onWorker && hold_.load()) {
        held_.fetch_add(1);
        hold_.wait(true);
        held_.fetch_sub(1);
    }
    const std::int64_t began = now();
    {
        const FloatModeScope mode(job.floatMode);
        float phase = job.startPhase;
        GrainSource source = job.source;
        if (job.spectral)
            worker.shifter.applySettings(job.settings);
        if (job.spreads)
            worker.random.copyFrom(job.stream);
        for (std::uint32_t i = 0; i < job.count; ++i) {
            GrainBuildJob::Grain& g = job.grains[i];
            source.x0 = g.x0;
            worker.builder.build(g.buffer, source, job.length, g.plain, job.controls, phase);
            g.endPhase = phase;
            if (job.spreads) {
                worker.random.advanceTo(g.drawPoint);
                worker.shifter.process(source.envelope, g.buffer, job.length, worker.random);
            } else if (job.spectral) {
                worker.shifter.process(source.envelope, g.buffer, job.length);
            }
        }
    }
    noteBuild(job.length * job.count, job.spectral, now() - began);
    job.byWorker = onWorker;
    built_.fetch_add(job.count, std::memory_order_relaxed);
    // The owner may reuse the job the moment it sees it done.
    job.state.store(GrainBuildJob::kDone, std::memory_order_release);
}

} // namespace quorvel
