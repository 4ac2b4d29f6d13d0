#pragma once

#include "platform/thread_priority.h"

#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace sonavirex::platform {

// One live thread started through NamedThread.
struct ThreadEntry {
    std::string name;
    ThreadRole role = ThreadRole::Normal;
    pid_t native_id = 0; // the kernel's thread id
};

// Every thread that NamedThread started and whose body has not returned yet,
// in the order they started. Diagnostics and tests look here instead of
// walking the kernel's task list.
std::vector<ThreadEntry> liveThreads();

// How many live threads have a name that starts with the prefix.
int liveThreadCount(std::string_view name_prefix);

// The thread itself enters and leaves the list (NamedThread does both).
void registerCurrentThread(std::string_view name, ThreadRole role);
void unregisterCurrentThread();

// The kernel's id of the calling thread.
pid_t currentNativeThreadId();

} // namespace sonavirex::platform
