#pragma once

#include "infra/files/file_handle.h"
#include "infra/startup/hand_over.h"

#include <string>
#include <string_view>

namespace sonavirex {

// The instance name for a "Settings"/"Mutex" value: "Sonavirex <value>" with
// every character outside 'A'..'z' and '0'..'9' replaced by '_'.
std::string instanceName(std::string_view mutex_value);

// "NULL" in any letter case switches the single-instance check off.
bool instanceCheckDisabled(std::string_view mutex_value);

enum class InstanceStatus {
    First,       // this process holds the lock and serves hand-overs
    AnotherRuns, // the lock is held by a running instance
    Unchecked,   // switched off, or the lock could not be set up (logged)
};

// One running instance per installation: an flock on "<name>.lock" in the
// private runtime folder (the kernel drops it when the holder dies, so a
// crash never blocks the next start) and, for the holder, the hand-over
// socket "<name>.socket" beside it. Only a lock held by another process
// means another instance; any other failure runs this one unchecked.
class SingleInstance {
public:
    SingleInstance() = default;
    ~SingleInstance() { release(); }
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    InstanceStatus acquire(const std::string& runtime_folder, std::string_view mutex_value);

    // Where a second start hands its paths over.
    const std::string& socketPath() const { return socket_path_; }
    HandOverQueue& queue() { return queue_; }

    // Stops serving and drops the lock; idempotent.
    void release();

private:
    FileHandle lock_;
    std::string lock_path_;
    std::string socket_path_;
    HandOverQueue queue_;
    HandOverServer server_;
};

} // namespace sonavirex
