/*
 * Runs posted connection jobs on a thread of its own. post queues a job under the lock and wakes
 * the loop. The loop pops the front job and runs the handler with the lock released, so a post
 * never waits for a running job. stop sets the flag, discards the queued jobs, wakes the loop and
 * joins the thread.
 */
#include "device/connection/connection_worker.h"

#include <chrono>

namespace sonavirex::device {
namespace {

// The worker sleeps on its condition; the slice only bounds each wait.
constexpr auto kIdleSlice = std::chrono::milliseconds(500);

} // namespace

ConnectionWorker::ConnectionWorker(Handler handler) : handler_(std::move(handler)) {
    thread_.start({"UsbConnect", platform::ThreadRole::Normal, {}, {}}, [this] { loop(); });
}

ConnectionWorker::~ConnectionWorker() {
    stop();
}

void ConnectionWorker::post(ConnectionJob job) {
    {
        std::lock_guard lock(lock_);
        jobs_.push_back(job);
    }
    wake_.notify_one();
}

void ConnectionWorker::stop() {
    {
        std::lock_guard lock(lock_);
        stop_ = true;
        jobs_.clear();
    }
    wake_.notify_all();
    thread_.join();
}

void ConnectionWorker::loop() {
    std::unique_lock lock(lock_);
    while (!stop_) {
        if (jobs_.empty()) {
            // The wait is bounded, so stop_ and the queue are checked again after each slice or
            // spurious wake-up.
            wake_.wait_for(lock, kIdleSlice);
            continue;
        }
        const ConnectionJob job = jobs_.front();
        jobs_.pop_front();
        // The lock is released while the handler runs, so the handler, or another thread, can post
        // without deadlocking.
        lock.unlock();
        handler_(job);
        lock.lock();
    }
}

} // namespace sonavirex::device
