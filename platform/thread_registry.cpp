/*
 * Keeps a process-wide list of live threads: each thread adds its own name, role and kernel id
 * when it starts and removes the entries with its id when it ends. Readers get a copy or a count
 * taken under the same mutex.
 */
#include "thread_registry.h"

#include <algorithm>
#include <mutex>
#include <sys/syscall.h>
#include <unistd.h>

namespace sonavirex::platform {

namespace {

std::mutex g_lock;
// Guarded by g_lock. Function-local so that threads started from static
// initialisers find it constructed.
std::vector<ThreadEntry>& entries() {
    static std::vector<ThreadEntry> list;
    return list;
}

} // namespace

pid_t currentNativeThreadId() {
    return static_cast<pid_t>(::syscall(SYS_gettid));
}

void registerCurrentThread(std::string_view name, ThreadRole role) {
    // The entry, with its copy of the name, is built before the lock is taken, keeping the locked
    // part short.
    ThreadEntry entry{std::string(name), role, currentNativeThreadId()};
    std::lock_guard lock(g_lock);
    entries().push_back(std::move(entry));
}

void unregisterCurrentThread() {
    const pid_t id = currentNativeThreadId();
    std::lock_guard lock(g_lock);
    auto& list = entries();
    // Every entry carrying the caller's kernel id is removed, not just the first.
    list.erase(std::remove_if(list.begin(), list.end(),
                              [id](const ThreadEntry& e) { return e.native_id == id; }),
               list.end());
}

std::vector<ThreadEntry> liveThreads() {
    std::lock_guard lock(g_lock);
    // Returns a copy, so callers can walk it without holding g_lock.
    return entries();
}

int liveThreadCount(std::string_view name_prefix) {
    std::lock_guard lock(g_lock);
    return static_cast<int>(
        std::count_if(entries().begin(), entries().end(), [name_prefix](const ThreadEntry& e) {
            // substr clamps to the name's length, so a name shorter than the prefix never matches;
            // an empty prefix counts every entry.
            return std::string_view(e.name).substr(0, name_prefix.size()) == name_prefix;
        }));
}

} // namespace sonavirex::platform
