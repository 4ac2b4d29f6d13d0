#pragma once

// The live session without a window: tips go to stdout, every question is
// answered "no", and the owner's loop sleeps until the session posts
// something or 25 ms pass. It keeps the run's own clock and the means of the
// real-time ratio and FIFO load over the maps after the first few.
// Owner thread: the one that calls start() and pump().

#include "app/live/live_session.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

namespace sonavirex::cli {

class HeadlessSession {
public:
    explicit HeadlessSession(const app::LiveSessionOptions& options);
    ~HeadlessSession();
    HeadlessSession(const HeadlessSession&) = delete;
    HeadlessSession& operator=(const HeadlessSession&) = delete;

    // Starts the session and waits (bounded) until the array is connected;
    // real time follows by itself. The run's clock starts here.
    void start();
    double elapsed_s() const;

    // Runs the session's tick. Returns the peak of a map that arrived since
    // the last call (only the latest when several did).
    std::optional<app::MapPeak> pump();

    // Sleeps until the session wakes the loop or 25 ms pass.
    void waitForWake();

    // Real time ran and gave at least one map.
    bool ranRealTime() const;

    // The array model, the maps and the last peak; the real-time ratio and
    // FIFO load now and as means over the run.
    void printSummary() const;

    app::LiveSession& session() { return *session_; }

private:
    class ConsoleNotifier;
    class NoDialogs;

    std::unique_ptr<ConsoleNotifier> notifier_;
    std::unique_ptr<NoDialogs> dialogs_;
    std::unique_ptr<app::LiveSession> session_;
    std::mutex wake_lock_;
    std::condition_variable wake_;
    bool woken_ = false; // guarded by wake_lock_
    std::chrono::steady_clock::time_point begin_;
    uint64_t last_frame_ = 0;
    bool started_ = false;
    double ratio_sum_ = 0.0;
    int64_t load_sum_ = 0;
    int samples_ = 0;
};

} // namespace sonavirex::cli
