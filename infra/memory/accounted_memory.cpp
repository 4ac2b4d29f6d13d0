/*
 * Hands out zero-filled heap blocks that carry a 32-byte header before the address returned to the
 * caller. A registry of live user addresses and running statistics sit behind one mutex.
 * Allocation goes through allocateTotal, which fills in the header and registers the block.
 * reallocBlock and freeBlock accept only an address that is registered and whose header still
 * passes the check; anything else is refused with a log line and a count. Each request reserves
 * fixed extra bytes beyond its size, and growBlock adds a further quarter so that repeated growth
 * reallocates less often.
 */
#include "accounted_memory.h"

#include "infra/log/diagnostic_log.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <unordered_set>

namespace sonavirex {

namespace {

// total counts the header too; base is the address that calloc or realloc returned, where the
// header itself begins.
struct BlockHeader {
    uint64_t total;
    uint64_t base;
    uint64_t check1;
    uint64_t check2;
};
static_assert(sizeof(BlockHeader) == kBlockHeaderBytes);

// Extra bytes beyond each request: 64 for plain allocations, reallocations and copies, 192 for a
// first allocation through growBlock, and 128 on top of the quarter when growBlock enlarges a
// block.
constexpr size_t kAllocExtra = 64;
constexpr size_t kGrowFreshExtra = 192;
constexpr size_t kGrowExtra = 128;

// The statistics and the registry of live blocks, behind one lock. Made on
// first use and never destroyed, so that blocks can be freed at any point of
// the process's life.
struct Accounts {
    std::mutex lock;
    std::unordered_set<const void*> live; // user addresses
    MemoryStatistics statistics;
};

Accounts& accounts() {
    static Accounts* const instance = new Accounts;
    return *instance;
}

// Valid only for an address made by userOf; the header lies directly before it.
BlockHeader* headerOf(const void* block) {
    return reinterpret_cast<BlockHeader*>(static_cast<char*>(const_cast<void*>(block)) -
                                          kBlockHeaderBytes);
}

void* userOf(void* base) {
    return static_cast<char*>(base) + kBlockHeaderBytes;
}

// True when a + b would wrap past SIZE_MAX; each size sum is checked with it before it is added.
bool addOverflows(size_t a, size_t b) {
    return a > std::numeric_limits<size_t>::max() - b;
}

// Caller holds the lock. A registered block whose header was overwritten by
// its owner is no longer trusted either.
bool isLiveLocked(Accounts& a, const void* block) {
    if (block == nullptr || a.live.find(block) == a.live.end()) {
        return false;
    }
    const BlockHeader* header = headerOf(block);
    // A header with total 0, as freeBlock leaves it, fails this check.
    return header->check1 == kBlockCheckValue && header->total > kBlockHeaderBytes;
}

void logOutOfMemory(size_t requested_total) {
    // memoryStatistics takes the lock, so callers release it before calling here, as reallocBlock
    // does. MB is the whole megabytes plus one, so anything under 1 MB reports 1.
    MemoryStatistics s = memoryStatistics();
    log("Out of memory (__farrealloc(%zu)==NULL), %zu blocks %zu MB\n", requested_total,
        s.live_blocks, s.live_bytes / (size_t{1} << 20) + 1);
}

void refuse(const char* line) {
    {
        Accounts& a = accounts();
        std::lock_guard guard(a.lock);
        ++a.statistics.refused_calls;
    }
    log("%s", line);
}

// A new zero-filled block of the given total size.
void* allocateTotal(size_t total) {
    // calloc provides the zero fill that callers rely on; the header fields then overwrite its
    // first 32 bytes.
    void* base = std::calloc(1, total);
    if (base == nullptr) {
        logOutOfMemory(total);
        return nullptr;
    }
    auto* header = static_cast<BlockHeader*>(base);
    header->total = total;
    header->base = reinterpret_cast<uintptr_t>(base);
    header->check1 = kBlockCheckValue;
    header->check2 = kBlockCheckValue;
    void* block = userOf(base);
    Accounts& a = accounts();
    // The block is registered only after its header is complete, so a concurrent lookup never
    // finds an unset header.
    std::lock_guard guard(a.lock);
    a.live.insert(block);
    a.statistics.live_bytes += total;
    ++a.statistics.live_blocks;
    ++a.statistics.allocation_calls;
    return block;
}

void* allocateWithExtra(size_t n, size_t extra) {
    if (addOverflows(n, extra)) {
        logOutOfMemory(std::numeric_limits<size_t>::max());
        return nullptr;
    }
    return allocateTotal(n + extra);
}

} // namespace

// allocBlock(100) makes a 164-byte block whose header takes 32 bytes, so usableSize reports 132.
void* allocBlock(size_t n) {
    return allocateWithExtra(n, kAllocExtra);
}

void* growBlock(void* block, size_t n) {
    if (block == nullptr) {
        return allocateWithExtra(n, kGrowFreshExtra);
    }
    // An unknown block has usable size 0 and goes on to reallocBlock, which refuses it.
    if (usableSize(block) > n) {
        return block;
    }
    const size_t quarter = n / 4;
    if (addOverflows(n, quarter) || addOverflows(n + quarter, kGrowExtra)) {
        logOutOfMemory(std::numeric_limits<size_t>::max());
        return nullptr;
    }
    // growBlock(b, 1000) asks reallocBlock for 1000 + 250 + 128 = 1378 bytes, a total of 1442.
    return reallocBlock(block, n + quarter + kGrowExtra);
}

void* reallocBlock(void* block, size_t n) {
    if (block == nullptr) {
        return allocBlock(n);
    }
    if (addOverflows(n, kAllocExtra)) {
        logOutOfMemory(std::numeric_limits<size_t>::max());
        return nullptr;
    }
    const size_t new_total = n + kAllocExtra;

    Accounts& a = accounts();
    std::unique_lock guard(a.lock);
    if (!isLiveLocked(a, block)) {
        guard.unlock();
        refuse("Memory allocation error: __farrealloc()\r\n");
        return nullptr;
    }
    BlockHeader* header = headerOf(block);
    const size_t old_total = header->total;
    void* old_base = reinterpret_cast<void*>(static_cast<uintptr_t>(header->base));
    // The block stays registered (and unusable by others) while it moves.
    void* base = std::realloc(old_base, new_total);
    if (base == nullptr) {
        guard.unlock();
        logOutOfMemory(new_total);
        return nullptr;
    }
    if (new_total > old_total) {
        // Fresh bytes are zeroed like those of a new block.
        std::memset(static_cast<char*>(base) + old_total, 0, new_total - old_total);
    }
    header = static_cast<BlockHeader*>(base);
    header->total = new_total;
    header->base = reinterpret_cast<uintptr_t>(base);
    void* moved = userOf(base);
    // The registry swaps to the new user address; if realloc moved the block, the old address is
    // refused from now on.
    a.live.erase(block);
    a.live.insert(moved);
    // live_blocks stays unchanged because one block replaces another.
    a.statistics.live_bytes = a.statistics.live_bytes - old_total + new_total;
    ++a.statistics.allocation_calls;
    return moved;
}

bool freeBlock(void* block) {
    if (block == nullptr) {
        return true;
    }
    Accounts& a = accounts();
    std::unique_lock guard(a.lock);
    if (!isLiveLocked(a, block)) {
        guard.unlock();
        refuse("Memory allocation error: __farfree_ex2()\r\n");
        return false;
    }
    BlockHeader* header = headerOf(block);
    const size_t total = header->total;
    void* base = reinterpret_cast<void*>(static_cast<uintptr_t>(header->base));
    // Clearing total and check1 means the header no longer passes the check in isLiveLocked.
    header->total = 0;
    header->check1 = 0;
    a.live.erase(block);
    a.statistics.live_bytes -= total;
    --a.statistics.live_blocks;
    guard.unlock();
    // free runs after the lock is released; the block has already left the registry, so no other
    // call can reach it.
    std::free(base);
    return true;
}

size_t usableSize(const void* block) {
    Accounts& a = accounts();
    std::lock_guard guard(a.lock);
    if (!isLiveLocked(a, block)) {
        return 0;
    }
    // The usable size includes the extra bytes reserved beyond the original request.
    return headerOf(block)->total - kBlockHeaderBytes;
}

namespace {

// A zero-filled block of total n + room + 64 holding a copy of n bytes; the
// zeroed room after them is the terminator the caller asked for.
void* copyIntoBlock(const void* data, size_t n, size_t room) {
    // Null data gives null without counting a refusal.
    if (data == nullptr || addOverflows(n, room)) {
        return nullptr;
    }
    // dupText("abc") makes a 69-byte block, of which 37 bytes follow the header; bytes 3 and 4
    // stay zero and end the copy.
    void* copy = allocateWithExtra(n + room, kAllocExtra);
    if (copy != nullptr) {
        std::memcpy(copy, data, n);
    }
    return copy;
}

} // namespace

char* dupText(const char* text) {
    // A null text passes length 0, and copyIntoBlock returns null for it.
    return static_cast<char*>(copyIntoBlock(text, text != nullptr ? std::strlen(text) : 0, 2));
}

char* dupBytes(const void* data, size_t n) {
    return static_cast<char*>(copyIntoBlock(data, n, 1));
}

void* dupBytesRaw(const void* data, size_t n) {
    return copyIntoBlock(data, n, 4);
}

MemoryStatistics memoryStatistics() {
    Accounts& a = accounts();
    std::lock_guard guard(a.lock);
    // The copy is taken under the lock, so its counters agree with one another.
    return a.statistics;
}

} // namespace sonavirex
