/*
 * Hands out zero-filled blocks aligned to kBufferAlignment and frees them; AlignedArray builds on
 * these two calls.
 */
#include "aligned_memory.h"

#include <cstdlib>
#include <cstring>

namespace sonavirex::platform {

void* alignedAllocZeroed(size_t bytes) {
    // aligned_alloc wants a multiple of the alignment.
    if (bytes > std::numeric_limits<size_t>::max() - (kBufferAlignment - 1)) {
        return nullptr;
    }
    // Rounds up to the next multiple of 64: 100 bytes become 128, and 0 stays 0.
    size_t rounded = (bytes + kBufferAlignment - 1) & ~(kBufferAlignment - 1);
    if (rounded == 0) {
        rounded = kBufferAlignment;
    }
    void* block = std::aligned_alloc(kBufferAlignment, rounded);
    if (block != nullptr) {
        // The whole rounded block is cleared, padding included.
        std::memset(block, 0, rounded);
    }
    return block;
}

void alignedFree(void* block) {
    std::free(block);
}

} // namespace sonavirex::platform
