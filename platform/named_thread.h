#pragma once

#include "platform/thread_priority.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>

namespace sonavirex::platform {

// How a thread's body ended. Sticky until the next start.
enum class ThreadFault : int {
    None = 0,
    Exception = 1,        // the body threw a std::exception
    UnknownException = 2, // the body threw something else
};

struct ThreadSpec {
    std::string name; // full name for the log and the registry; the kernel keeps 15 bytes
    ThreadRole role = ThreadRole::Normal;
    // When set, the thread takes the nice value of its role (logged);
    // otherwise it keeps the one it inherits.
    std::optional<PriorityPlan> priorities;
    // Called on the failing thread after the fault was logged.
    std::function<void(ThreadFault)> on_fault;
};

// Every thread of the program starts here: the thread gets its name and
// priority before the body runs, appears in the thread registry while the
// body runs, and an exception that escapes the body ends the thread, not the
// process: it is logged ("Thread <name> ended by an exception: <what>") and
// reported as a fault code.
class NamedThread {
public:
    NamedThread() = default;
    ~NamedThread(); // joins a thread that is still there
    NamedThread(NamedThread&& other) noexcept = default;
    NamedThread& operator=(NamedThread&& other) noexcept;
    NamedThread(const NamedThread&) = delete;
    NamedThread& operator=(const NamedThread&) = delete;

    // Starts the body on a new thread and returns once the thread is
    // registered. False (logged) when a thread is still there or the system
    // refuses a new one.
    bool start(ThreadSpec spec, std::function<void()> body);

    bool joinable() const { return thread_.joinable(); }
    void join();
    // Waits at most the limit for the body to end, then joins. A thread that
    // did not end is left to finish on its own (a join would hang the
    // caller) and false is returned; the caller logs it.
    bool joinWithin(std::chrono::milliseconds limit);
    // Waits at most the limit for the body to end and joins it then; unlike
    // joinWithin() a thread that did not end stays joinable. Also waits for a
    // body that an earlier joinWithin() left to finish on its own.
    bool awaitEnd(std::chrono::milliseconds limit);
    // For an owner whose members the body uses: the owner must not go while
    // the body may still touch them. Waits (logged after the first seconds)
    // up to the limit; a body that still runs then is hung, and the process
    // ends with a log line rather than let it write into freed memory.
    void awaitEndBeforeOwnerGoes(std::chrono::milliseconds limit = std::chrono::seconds(30));

    // The body has returned or thrown.
    bool finished() const;
    ThreadFault fault() const;
    pid_t nativeId() const;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

} // namespace sonavirex::platform
