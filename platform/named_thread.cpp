/*
 * Runs each program thread through a shared state block that both the owner and the thread hold
 * through a shared_ptr. The thread names and registers itself, then flags "registered" so start()
 * can return; it runs the body, catching any exception as a fault, and finally flags "finished".
 * The owner's join variants wait on that flag under the state's mutex, which gives them a time
 * limit that a plain join lacks. A thread left to finish on its own keeps the state alive, so
 * later waits and queries still work.
 */
#include "named_thread.h"

#include "bounded_wait.h"
#include "log_hook.h"
#include "thread_registry.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <system_error>

namespace sonavirex::platform {

namespace {

// A new thread registers itself within microseconds; the bound only keeps a
// starving system from holding the caller forever.
constexpr auto kRegistrationWait = std::chrono::seconds(10);

} // namespace

struct NamedThread::Shared {
    ThreadSpec spec;
    std::mutex mutex;
    std::condition_variable changed;
    bool registered = false; // guarded by mutex
    bool finished = false;   // guarded by mutex
    pid_t native_id = 0;     // guarded by mutex
    std::atomic<ThreadFault> fault{ThreadFault::None};

    void reportFault(ThreadFault code, const char* what) {
        platformLog("Thread %s ended by an exception: %s\n", spec.name.c_str(), what);
        fault.store(code);
        if (spec.on_fault) {
            // A throwing handler is only logged, so it cannot escape the thread and end the
            // process.
            try {
                spec.on_fault(code);
            } catch (...) {
                platformLog("Thread %s: its fault handler threw\n", spec.name.c_str());
            }
        }
    }

    void run(const std::function<void()>& body) {
        setCurrentThreadName(spec.name);
        // Registration comes before the flag is raised, so by the time start() returns the thread
        // is already in the registry.
        registerCurrentThread(spec.name, spec.role);
        {
            std::lock_guard lock(mutex);
            native_id = currentNativeThreadId();
            registered = true;
        }
        changed.notify_all();
        try {
            // The priority is applied inside the try block, so a throw from it is reported as a
            // fault like one from the body.
            if (spec.priorities) {
                applyThreadPriority(spec.role, *spec.priorities);
            }
            body();
        } catch (const std::exception& e) {
            reportFault(ThreadFault::Exception, e.what());
        } catch (...) {
            reportFault(ThreadFault::UnknownException, "unknown exception");
        }
        // The thread leaves the registry whether the body returned or threw, before "finished"
        // lets the owner join it.
        unregisterCurrentThread();
        {
            std::lock_guard lock(mutex);
            finished = true;
        }
        changed.notify_all();
    }
};

NamedThread::~NamedThread() {
    if (thread_.joinable()) {
        thread_.join();
    }
}

NamedThread& NamedThread::operator=(NamedThread&& other) noexcept {
    if (this != &other) {
        // The current thread is joined first, because assigning over a joinable std::thread
        // terminates the process.
        if (thread_.joinable()) {
            thread_.join();
        }
        thread_ = std::move(other.thread_);
        shared_ = std::move(other.shared_);
    }
    return *this;
}

bool NamedThread::start(ThreadSpec spec, std::function<void()> body) {
    if (thread_.joinable()) {
        platformLog("Thread %s not started: the previous one is still there\n", spec.name.c_str());
        return false;
    }
    auto shared = std::make_shared<Shared>();
    shared->spec = std::move(spec);
    try {
        // The lambda keeps its own reference to the shared state, so the state outlives this
        // object if the thread is detached.
        thread_ = std::thread([shared, body = std::move(body)] { shared->run(body); });
    } catch (const std::system_error& e) {
        platformLog("Thread %s could not start: %s\n", shared->spec.name.c_str(), e.what());
        return false;
    }
    shared_ = shared;
    std::unique_lock lock(shared->mutex);
    // Start still returns true when the wait runs out; the time-out is only logged.
    if (!shared->changed.wait_for(lock, kRegistrationWait, [&] { return shared->registered; })) {
        reportWaitTimeout("a new thread to register", kRegistrationWait);
    }
    return true;
}

void NamedThread::join() {
    if (thread_.joinable()) {
        noteWait("a thread to end");
        thread_.join();
    }
}

bool NamedThread::joinWithin(std::chrono::milliseconds limit) {
    if (!thread_.joinable()) {
        return true;
    }
    noteWait("a thread to end");
    bool ended = false;
    {
        std::unique_lock lock(shared_->mutex);
        // The wait is on the finished flag rather than on join, since join cannot be given a time
        // limit.
        ended = shared_->changed.wait_for(lock, limit, [this] { return shared_->finished; });
    }
    if (!ended) {
        thread_.detach(); // the body keeps its shared state alive
        return false;
    }
    thread_.join();
    return true;
}

bool NamedThread::awaitEnd(std::chrono::milliseconds limit) {
    if (!shared_) {
        return true;
    }
    // Only a real wait counts: an owner going after its thread ended does
    // not wait.
    bool ended = finished();
    if (!ended) {
        noteWait("a thread to end");
        std::unique_lock lock(shared_->mutex);
        ended = shared_->changed.wait_for(lock, limit, [this] { return shared_->finished; });
    }
    if (ended && thread_.joinable()) {
        thread_.join();
    }
    return ended;
}

void NamedThread::awaitEndBeforeOwnerGoes(std::chrono::milliseconds limit) {
    constexpr std::chrono::milliseconds kQuietWait{2000};
    // With the default of 30 s the first wait is 2 s and silent; the second waits the full limit
    // again, so the total can reach 32 s before the abort.
    if (awaitEnd(std::min(kQuietWait, limit))) {
        return;
    }
    const std::string name = shared_->spec.name;
    platformLog("Thread %s still runs as its owner ends; waiting up to %lld ms\n", name.c_str(),
                (long long)limit.count());
    if (awaitEnd(limit)) {
        platformLog("Thread %s ended late\n", name.c_str());
        return;
    }
    platformLog("Thread %s did not end within %lld ms; the process ends rather than let it use "
                "freed memory\n",
                name.c_str(), (long long)limit.count());
    std::abort();
}

bool NamedThread::finished() const {
    // Before any start there is no body, so it counts as finished; fault() and nativeId() likewise
    // give None and 0.
    if (!shared_) {
        return true;
    }
    std::lock_guard lock(shared_->mutex);
    return shared_->finished;
}

ThreadFault NamedThread::fault() const {
    return shared_ ? shared_->fault.load() : ThreadFault::None;
}

pid_t NamedThread::nativeId() const {
    if (!shared_) {
        return 0;
    }
    std::lock_guard lock(shared_->mutex);
    return shared_->native_id;
}

} // namespace sonavirex::platform
