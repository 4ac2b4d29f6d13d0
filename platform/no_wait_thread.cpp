/*
 * Keeps a per-thread no-wait mark and a process-wide count of waits made on marked threads;
 * noteWait reads only the calling thread's mark, so marking one thread never affects another.
 */
#include "no_wait_thread.h"

#include "log_hook.h"

#include <atomic>

namespace sonavirex::platform {
namespace {

thread_local const char* t_no_wait_name = nullptr;
std::atomic<uint64_t> g_violations{0};

} // namespace

void markNoWaitThread(const char* name) {
    t_no_wait_name = name != nullptr ? name : "no-wait";
}

void clearNoWaitThread() {
    t_no_wait_name = nullptr;
}

const char* noWaitThreadName() {
    return t_no_wait_name;
}

uint64_t noWaitViolations() {
    return g_violations.load(std::memory_order_relaxed);
}

void noteWait(const char* what) {
    if (t_no_wait_name == nullptr) {
        return;
    }
    // Relaxed order is enough, since the counter orders no other memory.
    g_violations.fetch_add(1, std::memory_order_relaxed);
    platformLog("Wait on the %s thread: %s\n", t_no_wait_name, what != nullptr ? what : "?");
}

} // namespace sonavirex::platform
