/*
 * Runs session jobs in order on one background thread, fed through a mutex-guarded deque and a
 * condition variable. If the thread cannot start, run executes each job at once on the caller.
 * stop sets the flag, wakes the loop and joins it, so jobs still queued are logged and dropped and
 * later run calls are refused. Each job's exceptions are caught and logged so that one failing
 * step does not end the thread.
 */
#include "app/session/controller_worker.h"

#include "infra/log/diagnostic_log.h"

#include <chrono>
#include <exception>

namespace sonavirex::app {

ControllerWorker::ControllerWorker()
    : threaded_(thread_.start({"SessionWorker", platform::ThreadRole::Normal, {}, {}},
                              [this] { loop(); })) {
    if (!threaded_) {
        log("SessionWorker could not be started: steps run on the caller\n");
    }
}

ControllerWorker::~ControllerWorker() {
    stop();
}

void ControllerWorker::run(Job job) {
    if (!threaded_) {
        runGuarded(job);
        return;
    }
    {
        std::lock_guard lock(lock_);
        if (stop_) {
            log("SessionWorker: stopped, a step is not run\n");
            return;
        }
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void ControllerWorker::stop() {
    {
        std::lock_guard lock(lock_);
        stop_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void ControllerWorker::runGuarded(const Job& job) {
    try {
        job();
    } catch (const std::exception& e) {
        log("SessionWorker: a step failed: %s\n", e.what());
    } catch (...) {
        log("SessionWorker: a step failed\n");
    }
}

void ControllerWorker::loop() {
    log("Start SessionWorker\n");
    std::unique_lock lock(lock_);
    // The stop flag is checked before each job, so queued jobs are not started once stop was
    // requested.
    while (!stop_) {
        if (jobs_.empty()) {
            // Bounded, so that a lost wake-up costs a moment and no more.
            wake_.wait_for(lock, std::chrono::milliseconds(500));
            continue;
        }
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        // The lock is released while the job runs, so run can queue more work meanwhile, including
        // from inside a job.
        lock.unlock();
        runGuarded(job);
        lock.lock();
    }
    if (!jobs_.empty()) {
        log("SessionWorker: %i step(s) not run\n", static_cast<int>(jobs_.size()));
    }
    log("End SessionWorker\n");
}

} // namespace sonavirex::app
