/*
 * Builds the decibel table once, on the first call, in a function-local static (C++ makes its
 * construction thread-safe), and returns the same shared pointer to every caller.
 */
#include "engine/render/fast_log_table.h"

#include "platform/aligned_memory.h"

#include <cmath>

namespace sonavirex::engine {
namespace {

struct Table {
    platform::AlignedArray<float> values;
    Table() {
        if (values.allocate(kFastLogEntries)) {
            for (size_t i = 1; i < kFastLogEntries; ++i) {
                // Index i stands for map value 100·i, so 10·log10(i) + 20 = 10·log10(100·i); e.g.
                // v = 10^6 reads index 10^4, giving 40 + 20 = 60 dB.
                values[i] = static_cast<float>(10.0 * std::log10(double(i)) + 20.0);
            }
        }
    }
};

} // namespace

const float* fastLogTable() {
    static const Table table;
    return table.values.data();
}

} // namespace sonavirex::engine
