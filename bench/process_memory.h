#pragma once

// The process's memory as the soaks sample it: what is resident, beside what
// the heap has handed out and not had back. Resident memory that grows while
// the heap's share stays flat is the allocator keeping freed pages, not a
// leak.

#include <cstdlib>
#include <fstream>
#include <malloc.h>
#include <string>

namespace sonavirex::bench {

// VmRSS of /proc/self/status; -1 where it cannot be read.
inline long residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::atol(line.c_str() + 6);
        }
    }
    return -1;
}

// Bytes the heap has handed out and not had back (arenas and mapped chunks).
inline long heapInUseKiB() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<long>((info.uordblks + info.hblkhd) / 1024);
}

} // namespace sonavirex::bench
