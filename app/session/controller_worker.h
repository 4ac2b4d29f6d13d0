#pragma once

// The session controller's worker: one thread that runs the controller's
// long steps (connecting the array, rebuilding the engine, starting and
// stopping the camera and the stream, finishing a recording, shutting down)
// one after the other, in the order they were given, so that the owner
// thread never waits for them. A job reports its result itself (it posts to
// the controller's mailbox); an exception leaving a job is logged and ends
// only that job.

#include "platform/named_thread.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace sonavirex::app {

class ControllerWorker {
public:
    using Job = std::function<void()>;

    ControllerWorker();
    // Waits for the job that runs; jobs not started yet are dropped.
    ~ControllerWorker();
    ControllerWorker(const ControllerWorker&) = delete;
    ControllerWorker& operator=(const ControllerWorker&) = delete;

    // Any thread: queued behind the jobs given before. Should the worker
    // thread be missing (the system refused it), the job runs on the caller:
    // late is better than never.
    void run(Job job);
    // Ends the thread after the job that runs (the destructor does it too).
    void stop();

private:
    void loop();
    // An exception leaving the job ends only the job (logged).
    static void runGuarded(const Job& job);

    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<Job> jobs_; // guarded by lock_
    bool stop_ = false;    // guarded by lock_
    platform::NamedThread thread_;
    const bool threaded_; // the thread runs the jobs
};

} // namespace sonavirex::app
