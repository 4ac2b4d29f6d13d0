#pragma once

#include "infra/files/file_handle.h"
#include "platform/tick_clock.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>

namespace sonavirex {

// How long and how the retrying open waits; tests replace the clock and the
// sleep.
struct RetryTiming {
    int64_t budget_ticks = 49'000'000; // 4.9 s since the first attempt
    const platform::TickSource* clock = &platform::steadyTickSource();
    std::function<void(std::chrono::milliseconds)> sleep; // empty: sleep the thread
};

// The open the storage code uses: rides out a file that another opener holds
// for a moment. kOpenCreate creates or truncates at once (failure: "Can't
// create file '%s'"). Otherwise only a sharing conflict is retried: once at
// once, then after pauses of 300 + (first attempt's tick AND 47) ms (the
// spread keeps two waiting processes out of step) until 4.9 s have passed
// since the first attempt; then "Can't open file '%s'". A missing file is
// created as with kOpenCreate for kOpenWrite and kOpenReadWrite, and is
// "File not found: '%s'" for kOpenRead. Any other failure is logged with its
// reason at once.
FileHandle openFileWithRetry(std::string_view path, unsigned mode,
                             const RetryTiming& timing = RetryTiming{});

} // namespace sonavirex
