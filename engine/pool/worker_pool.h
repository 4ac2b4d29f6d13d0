#pragma once

// The engine's pool of worker threads. A stage hands it a job code, a work
// loop and operands; every worker and the calling thread then run the loop,
// which claims items from one shared counter until none is left. The caller
// always works too, so a pool of T threads has T - 1 workers, and a pool of
// one thread runs every job on the caller.
//
// Only one job runs at a time (run() serialises callers). A work loop must
// not start another job.

#include "engine/pool/worker_job.h"
#include "platform/auto_reset_event.h"
#include "platform/named_thread.h"
#include "platform/thread_priority.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace sonavirex::engine {

class WorkerPool;

struct JobOperands {
    void* first = nullptr;
    void* second = nullptr;
    void* third = nullptr;
    float value = 0.0f;
};

// Runs on every thread of a job until the shared counter is exhausted. slot is
// the thread's index (0 .. T-2 for workers, T-1 for the caller) for per-thread
// scratch.
using JobWorkLoop = void (*)(WorkerPool& pool, const JobOperands& operands, int slot);

class WorkerPool {
public:
    static constexpr int kMaxThreads = 64;

    WorkerPool() = default;
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Shuts an existing pool down first, then starts T - 1 workers (T clamped
    // to 1..64) at the engine-worker priority of the plan, and waits until each
    // has started. A worker whose thread cannot be made is skipped and never
    // counted. True when the pool exists afterwards.
    bool create(int threads, const platform::PriorityPlan& plan = {});

    // Stops and joins every worker; leaves no thread behind. Idempotent.
    void shutdown();

    bool exists() const { return exists_.load(std::memory_order_acquire); }
    // T when the pool exists, else 0.
    int threadCount() const { return exists() ? threads_.load(std::memory_order_relaxed) : 0; }
    // Workers that started and answer jobs (at most T - 1).
    int liveWorkers() const { return live_workers_.load(std::memory_order_relaxed); }

    // Sets the shared counter to counterStart and runs loop on every live
    // worker and on the caller; returns when all have finished. Without a pool,
    // with one thread or with spread false, the caller does all the work
    // alone (slot T-1, or 0 without a pool). An unknown job code does nothing
    // and returns false.
    bool run(WorkerJob job, JobWorkLoop loop, const JobOperands& operands, int32_t counterStart,
             bool spread = true);

    // Work-loop helpers; each takes the work lock for the claim only.
    // Counting down: claims [max(0, counter - step), counter); false when the
    // counter has reached 0.
    bool claimDown(int32_t step, int32_t& begin, int32_t& end);
    // Counting up: claims the counter's value and advances it; false once it
    // reaches limit.
    bool claimUp(int32_t limit, int32_t& index);

    // The slot of the thread that calls run() (per-thread scratch index).
    int callerSlot() const { return threadCount() > 0 ? threadCount() - 1 : 0; }

private:
    struct Slot {
        platform::NamedThread thread;
        platform::AutoResetEvent wake;
        std::atomic<bool> started{false};
        std::atomic<bool> exited{false};
        std::atomic<bool> stop{false};
        std::atomic<int32_t> job{0};
        // Written by run() before the wake event is set, read after it.
        JobWorkLoop loop = nullptr;
        JobOperands operands;
    };

    void workerMain(int slot);
    // A job loop threw: the worker has ended, its share of the job counts as done.
    void workerFailed(Slot& slot);
    void workerFinished();

    std::mutex run_mutex_; // one job at a time; create and shutdown wait for it
    // Written under run_mutex_; atomic so that any thread may ask.
    std::atomic<bool> exists_{false};
    std::atomic<int> threads_{0};
    std::atomic<int> live_workers_{0};

    std::mutex work_mutex_;
    int32_t counter_ = 0;     // guarded by work_mutex_
    int32_t outstanding_ = 0; // guarded by work_mutex_
    platform::AutoResetEvent all_done_;

    std::array<std::unique_ptr<Slot>, kMaxThreads> slots_;
};

// The process-wide pool, created by the application at start-up and re-created
// when the thread count changes; it outlives every engine.
WorkerPool& enginePool();

} // namespace sonavirex::engine
