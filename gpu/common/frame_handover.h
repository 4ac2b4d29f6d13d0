#pragma once

// The hand-over of one frame between the engine thread and a back-end's
// compute thread: a mutex, a condition variable and a frame number. kick()
// marks the frame busy before it signals; the compute thread always
// completes the frame it took, with its status, so waitFrame() learns of a
// failure at once and of a stuck device after its limit. Every wait is
// bounded.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace sonavirex::gpu {

enum class FrameStatus {
    Done,     // the map was computed
    Failed,   // a call failed during the frame
    Skipped,  // the back-end had failed before; nothing was computed
    TimedOut, // no completion within the limit
};

class FrameHandover {
public:
    // Engine thread. Waits up to limit for a frame still busy, then starts
    // the next one. False (nothing started) when the previous one is still
    // running.
    bool kick(std::chrono::milliseconds limit) {
        if (!waitIdle(limit)) {
            return false;
        }
        start();
        return true;
    }
    // kick() in two steps, so the engine thread can fill the frame's inputs
    // in between (no frame is running then).
    bool waitIdle(std::chrono::milliseconds limit);
    void start();
    // Engine thread: the status of the last kicked frame, waiting up to limit.
    FrameStatus waitFrame(std::chrono::milliseconds limit);

    // Compute thread: waits up to limit for a kicked frame or quit. True
    // with a frame to run; false on quit or when the limit ran out.
    bool takeFrame(std::chrono::milliseconds limit);
    // Compute thread: the frame it took ended with status.
    void complete(FrameStatus status);

    // Any thread: ends the compute thread's waiting.
    void quit();
    bool quitting() const;
    bool busy() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    uint64_t kicked_ = 0;                  // guarded by mutex_
    uint64_t taken_ = 0;                   // guarded by mutex_
    uint64_t completed_ = 0;               // guarded by mutex_
    FrameStatus last_ = FrameStatus::Done; // guarded by mutex_
    bool busy_ = false;                    // guarded by mutex_
    bool quit_ = false;                    // guarded by mutex_
};

} // namespace sonavirex::gpu
