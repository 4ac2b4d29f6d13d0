/*
 * Replaces the executable's global operator new and new[] with one path that counts each call in
 * g_allocations while g_counting is set, then allocates with malloc; each replaced delete form
 * releases the block with free.
 */
#include "support/allocation_counter.h"

#include <cstdlib>
#include <new>

namespace sonavirex::test {

std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};

} // namespace sonavirex::test

namespace {

void* countedAllocation(std::size_t size) {
    if (sonavirex::test::g_counting.load(std::memory_order_relaxed)) {
        sonavirex::test::g_allocations.fetch_add(1, std::memory_order_relaxed);
    }
    // Zero bytes become one so malloc returns a usable block; a failed malloc throws bad_alloc as
    // operator new requires.
    if (void* block = std::malloc(size == 0 ? 1 : size)) {
        return block;
    }
    throw std::bad_alloc();
}

} // namespace

void* operator new(std::size_t size) {
    return countedAllocation(size);
}
void* operator new[](std::size_t size) {
    return countedAllocation(size);
}
void operator delete(void* block) noexcept {
    std::free(block);
}
void operator delete[](void* block) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    std::free(block);
}
