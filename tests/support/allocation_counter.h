#pragma once

// Counts the allocations of a test executable that links the allocation
// counter: the global operator new of that executable is replaced, and it
// counts while g_counting is set. Only the executables that check "nothing
// allocated" link it.

#include <atomic>

namespace sonavirex::test {

extern std::atomic<bool> g_counting;
extern std::atomic<long> g_allocations;

} // namespace sonavirex::test
