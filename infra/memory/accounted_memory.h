#pragma once

#include <cstddef>
#include <cstdint>

namespace sonavirex {

// Accounted memory blocks: general-purpose allocations whose live count and
// size the program reports at shutdown and in the system report.
//
// The address handed out is preceded by a 32-byte header of four 64-bit
// fields: total size of the underlying allocation (header included), address
// of the underlying allocation, and the check value twice. Every live block is
// also in a registry, so that a double free, a stale pointer or a pointer that
// never was a block is refused without reading memory that may be freed.

inline constexpr uint64_t kBlockCheckValue = 0x1289F234;
inline constexpr size_t kBlockHeaderBytes = 32;

struct MemoryStatistics {
    size_t live_bytes = 0;         // sum of the totals of all live blocks
    size_t live_blocks = 0;        // number of live blocks
    uint64_t allocation_calls = 0; // allocations and reallocations since start
    uint64_t refused_calls = 0;    // frees and reallocations of non-blocks
};

// A new zero-filled block with total n + 64 bytes (usable n + 32); null when
// the size overflows or memory is exhausted (logged).
void* allocBlock(size_t n);

// With no block, a new zero-filled block with total n + 192; with a block
// whose usable size is greater than n, that block; otherwise reallocBlock to
// n + n/4 + 128.
void* growBlock(void* block, size_t n);

// With no block, as allocBlock. With a block, resizes it to total n + 64
// keeping its contents up to the smaller size; bytes added are zeroed. On
// exhaustion logs, returns null, and the old block stays valid. A pointer that
// is not a live block is refused (logged, null).
void* reallocBlock(void* block, size_t n);

// Null is a success. A live block is released; anything else is refused with
// a log line and nothing is freed.
bool freeBlock(void* block);

// Usable bytes of a live block; 0 for anything else.
size_t usableSize(const void* block);

// Copies. Null for a missing source.
char* dupText(const char* text);               // text and its NUL
char* dupBytes(const void* data, size_t n);    // n bytes and a NUL after them
void* dupBytesRaw(const void* data, size_t n); // n bytes, no terminator

MemoryStatistics memoryStatistics();

} // namespace sonavirex
