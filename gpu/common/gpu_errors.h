#pragma once

// A back-end's failure bookkeeping: every failed call counts, the first one
// keeps its location code and status. A time-out overwrites both with 9876.
// Written by the compute and engine threads, read by any thread.

#include <atomic>
#include <mutex>

namespace sonavirex::gpu {

inline constexpr int kTimeOutCode = 9876;

class GpuErrors {
public:
    void clear();
    // Counts a failure at location code; the first one is kept.
    void record(int code, int status);
    void timeOut();
    int total() const { return total_.load(std::memory_order_acquire); }
    int firstCode() const;
    int firstStatus() const;

private:
    std::atomic<int> total_{0};
    mutable std::mutex mutex_;
    int first_code_ = 0;   // guarded by mutex_
    int first_status_ = 0; // guarded by mutex_
};

} // namespace sonavirex::gpu
