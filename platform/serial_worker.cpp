/*
 * Runs posted jobs on one thread in the order they were posted. post appends to jobs_ under lock_
 * and signals wake_; loop pops the front job, releases the lock while the job runs, then takes it
 * again. stop sets stop_ and empties the queue under the same lock, so later posts are refused and
 * loop exits once the running job returns.
 */
#include "serial_worker.h"

#include "log_hook.h"

#include <chrono>
#include <exception>

namespace sonavirex::platform {
namespace {

// The worker sleeps on its condition; the slice only bounds each wait, so
// that a lost wake-up costs a moment and no more.
constexpr auto kIdleSlice = std::chrono::milliseconds(500);

} // namespace

SerialWorker::SerialWorker(ThreadSpec spec) : name_(spec.name) {
    // started_ takes the start result, so post refuses every job when no thread was created.
    started_ = thread_.start(std::move(spec), [this] { loop(); });
}

SerialWorker::~SerialWorker() {
    stop();
}

bool SerialWorker::post(Job job) {
    if (!started_) {
        return false;
    }
    {
        std::lock_guard lock(lock_);
        if (stop_) {
            return false;
        }
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
    return true;
}

void SerialWorker::stop() {
    size_t dropped = 0;
    {
        std::lock_guard lock(lock_);
        stop_ = true;
        dropped = jobs_.size();
        jobs_.clear();
    }
    wake_.notify_all();
    if (dropped != 0) {
        platformLog("%s: %zu job(s) not run\n", name_.c_str(), dropped);
    }
    thread_.join();
}

void SerialWorker::runGuarded(const char* worker_name, const Job& job) {
    try {
        job();
    } catch (const std::exception& e) {
        platformLog("%s: a job failed: %s\n", worker_name, e.what());
    } catch (...) {
        platformLog("%s: a job failed\n", worker_name);
    }
}

void SerialWorker::loop() {
    platformLog("Start %s\n", name_.c_str());
    std::unique_lock lock(lock_);
    while (!stop_) {
        if (jobs_.empty()) {
            // The bounded wait only costs a moment when a notify is missed; the loop rechecks
            // stop_ and the queue either way.
            wake_.wait_for(lock, kIdleSlice);
            continue;
        }
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        // Unlocking while the job runs lets other threads post, and lets stop clear the queue,
        // without waiting for the job to end.
        lock.unlock();
        runGuarded(name_.c_str(), job);
        lock.lock();
    }
    platformLog("End %s\n", name_.c_str());
}

} // namespace sonavirex::platform
