/*
 * Runs one parallel job at a time on worker threads plus the calling thread. run hands every live
 * worker the same loop and operands; each loop pulls work from a shared counter through claimUp or
 * claimDown, and run returns once the caller and every woken worker are done. run_mutex_
 * serialises create, shutdown and run; work_mutex_ guards the counter and outstanding_.
 */
#include "engine/pool/worker_pool.h"

#include "infra/log/diagnostic_log.h"
#include "platform/bounded_wait.h"

#include <algorithm>
#include <cfenv>
#include <chrono>
#include <cstdio>
#include <string>

namespace sonavirex::engine {
namespace {

using namespace std::chrono_literals;

// Workers sleep on their wake event between jobs; the slice only bounds each
// wait so that a stop request is seen even without a wake.
constexpr auto kIdleSlice = 250ms;
constexpr auto kStartStopLimit = 5000ms;
constexpr auto kFlagPoll = 10ms;
// A job has no deadline (its outputs must be complete before the caller goes
// on), but a job that runs this long is worth a log line.
constexpr auto kJobReportSlice = 10000ms;

} // namespace

WorkerPool::~WorkerPool() {
    shutdown();
}

// The calling thread counts as one thread, so count threads start count - 1 workers. A worker that
// fails to start is logged and dropped, and create still returns true.
bool WorkerPool::create(int threads, const platform::PriorityPlan& plan) {
    shutdown();
    std::lock_guard running(run_mutex_);
    const int count = std::clamp(threads, 1, kMaxThreads);
    threads_.store(count, std::memory_order_relaxed);
    {
        std::lock_guard lock(work_mutex_);
        counter_ = 0;
        outstanding_ = 0;
    }
    int live = 0;
    for (int i = 0; i < count - 1; ++i) {
        slots_[i] = std::make_unique<Slot>();
        Slot& slot = *slots_[i];
        if (!slot.thread.start({"EngineWorker" + std::to_string(i),
                                platform::ThreadRole::EngineWorker, plan,
                                [this, &slot](platform::ThreadFault) { workerFailed(slot); }},
                               [this, i] { workerMain(i); })) {
            log("EngineWorker %i: thread not started\n", i);
            slots_[i].reset();
            continue;
        }
        ++live;
    }
    for (int i = 0; i < count - 1; ++i) {
        if (slots_[i]) {
            platform::waitForFlag(slots_[i]->started, true, kStartStopLimit, "engine worker start",
                                  kFlagPoll);
        }
    }
    live_workers_.store(live, std::memory_order_relaxed);
    exists_.store(true, std::memory_order_release);
    log("Worker pool: %i threads (%i workers)\n", count, live);
    return true;
}

void WorkerPool::shutdown() {
    std::lock_guard running(run_mutex_);
    for (std::unique_ptr<Slot>& slot : slots_) {
        if (!slot) {
            continue;
        }
        // The stop flag is set before the wake, so the woken worker sees it and leaves its loop.
        slot->stop.store(true, std::memory_order_release);
        if (slot->thread.joinable()) {
            slot->wake.set();
            platform::waitForFlag(slot->exited, true, kStartStopLimit, "engine worker exit",
                                  kFlagPoll);
            // The worker only waits in slices and checks its stop flag, so the
            // join ends even when the exit wait above ran out.
            slot->thread.join();
        }
        slot.reset();
    }
    exists_.store(false, std::memory_order_release);
    threads_.store(0, std::memory_order_relaxed);
    live_workers_.store(0, std::memory_order_relaxed);
}

bool WorkerPool::run(WorkerJob job, JobWorkLoop loop, const JobOperands& operands,
                     int32_t counterStart, bool spread) {
    if (!isKnownJob(job) || loop == nullptr) {
        return false;
    }
    // Holding run_mutex_ for the whole job keeps another run from resetting the counter while
    // workers still claim from it.
    std::lock_guard running(run_mutex_);
    {
        std::lock_guard lock(work_mutex_);
        counter_ = counterStart;
    }
    const int threads = threadCount();
    const int workers = live_workers_.load(std::memory_order_relaxed);
    // With one thread, no live workers or spread off, the loop runs only on the caller, with the
    // counter already set.
    if (threads <= 1 || workers <= 0 || !spread) {
        loop(*this, operands, callerSlot());
        return true;
    }
    {
        std::lock_guard lock(work_mutex_);
        // Set before any wake, so an early workerFinished cannot reach zero too soon.
        outstanding_ = workers;
    }
    for (std::unique_ptr<Slot>& slot : slots_) {
        if (slot && slot->thread.joinable() && !slot->exited.load(std::memory_order_acquire)) {
            slot->loop = loop;
            slot->operands = operands;
            // The job code is stored with release after loop and operands, so a worker that loads
            // it with acquire sees both.
            slot->job.store(static_cast<int32_t>(job), std::memory_order_release);
            slot->wake.set();
        }
    }
    loop(*this, operands, callerSlot());
    // There is no deadline; each kJobReportSlice without completion only logs.
    for (;;) {
        {
            std::lock_guard lock(work_mutex_);
            if (outstanding_ == 0) {
                break;
            }
        }
        if (!all_done_.waitFor(kJobReportSlice)) {
            SONAVIREX_LOG_LIMITED("Worker pool: job %i still running after %lld ms\n",
                                  static_cast<int>(job),
                                  static_cast<long long>(kJobReportSlice.count()));
        }
    }
    return true;
}

bool WorkerPool::claimDown(int32_t step, int32_t& begin, int32_t& end) {
    std::lock_guard lock(work_mutex_);
    if (counter_ <= 0) {
        return false;
    }
    end = counter_;
    // Ranges are handed out from the top down, each at most step long: counter 10 with step 4
    // gives [6,10), [2,6), [0,2), then false. Steps below 1 count as 1.
    begin = std::max<int32_t>(0, end - std::max<int32_t>(step, 1));
    counter_ = begin;
    return true;
}

bool WorkerPool::claimUp(int32_t limit, int32_t& index) {
    std::lock_guard lock(work_mutex_);
    if (counter_ >= limit) {
        return false;
    }
    // Indices come out ascending, each once, until limit.
    index = counter_++;
    return true;
}

void WorkerPool::workerFinished() {
    std::lock_guard lock(work_mutex_);
    if (--outstanding_ == 0) {
        all_done_.set();
    }
}

void WorkerPool::workerFailed(Slot& slot) {
    live_workers_.fetch_sub(1, std::memory_order_relaxed);
    slot.exited.store(true, std::memory_order_release);
    // The exchange clears a held job exactly once, so it still counts as finished and run does not
    // wait for the failed worker.
    if (slot.job.exchange(0, std::memory_order_acq_rel) != 0) {
        workerFinished();
    }
}

void WorkerPool::workerMain(int index) {
    Slot& slot = *slots_[index];
    char name[24]; // "EngineWorker" and an index below 64
    std::snprintf(name, sizeof name, "EngineWorker%i", index);
    std::fesetround(FE_TONEAREST); // x87 and SSE control words
    log("Start %s\n", name);
    slot.started.store(true, std::memory_order_release);

    while (!slot.stop.load(std::memory_order_acquire)) {
        // The timed wait means a stop request is seen within kIdleSlice.
        if (!slot.wake.waitFor(kIdleSlice)) {
            continue;
        }
        const auto job = static_cast<WorkerJob>(slot.job.load(std::memory_order_acquire));
        if (isKnownJob(job) && slot.loop != nullptr) {
            slot.loop(*this, slot.operands, index);
            // The job is cleared before workerFinished, so a later workerFailed does not count it
            // again.
            slot.job.store(0, std::memory_order_relaxed);
            workerFinished();
        }
        std::this_thread::yield();
    }
    log("End %s\n", name);
    slot.exited.store(true, std::memory_order_release);
}

WorkerPool& enginePool() {
    // Built on first use; its destructor shuts the workers down at program exit.
    static WorkerPool pool;
    return pool;
}

} // namespace sonavirex::engine
