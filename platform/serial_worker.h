#pragma once

// One thread that runs jobs one after the other, in the order they were
// posted, so that the threads that post them never wait for them (the
// session's transitions, the array's restarts and reconnects). An exception
// leaving a job is logged ("<name>: a job failed: <what>") and ends only that
// job. stop() lets the running job end, drops the jobs not begun (logged) and
// joins.

#include "platform/named_thread.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace sonavirex::platform {

class SerialWorker {
public:
    using Job = std::function<void()>;

    // Starts the thread; started() says whether the system gave one.
    explicit SerialWorker(ThreadSpec spec);
    ~SerialWorker();
    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;

    bool started() const { return started_; }

    // Any thread: queued behind the jobs posted before. False (the job is
    // dropped) without a thread or once stop() was called.
    bool post(Job job);

    // Any thread but the worker's own. Idempotent.
    void stop();

    // Runs a job as the worker does: an exception ends only the job (logged).
    static void runGuarded(const char* worker_name, const Job& job);

private:
    void loop();

    std::string name_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<Job> jobs_; // guarded by lock_
    bool stop_ = false;    // guarded by lock_
    NamedThread thread_;
    bool started_ = false; // set once, before any post
};

} // namespace sonavirex::platform
