/*
 * Counts back-end failures atomically and keeps the code and status of the first one, with a mutex
 * guarding that pair.
 */
#include "gpu/common/gpu_errors.h"

namespace sonavirex::gpu {

void GpuErrors::clear() {
    std::lock_guard lock(mutex_);
    total_.store(0);
    first_code_ = first_status_ = 0;
}

void GpuErrors::record(int code, int status) {
    std::lock_guard lock(mutex_);
    // fetch_add returns the old count, so only the failure that moves it from 0 keeps its code and
    // status.
    if (total_.fetch_add(1) == 0) {
        first_code_ = code;
        first_status_ = status;
    }
}

void GpuErrors::timeOut() {
    std::lock_guard lock(mutex_);
    total_.fetch_add(1);
    // Unlike record, this overwrites an earlier first failure too.
    first_code_ = first_status_ = kTimeOutCode;
}

int GpuErrors::firstCode() const {
    std::lock_guard lock(mutex_);
    return first_code_;
}

int GpuErrors::firstStatus() const {
    std::lock_guard lock(mutex_);
    return first_status_;
}

} // namespace sonavirex::gpu
