// The serial worker: jobs run one at a time in the order they were posted, a
// job that throws ends only itself (logged), stop() lets the running job end
// and drops the ones not begun, and nothing is taken after it.
#include "captured_platform_log.h"
#include "platform/bounded_wait.h"
#include "platform/serial_worker.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace sonavirex::platform {
namespace {

// Holds a job until the test lets it go.
class Gate {
public:
    void release() {
        {
            std::lock_guard guard(lock_);
            open_ = true;
        }
        changed_.notify_all();
    }
    void pass() {
        std::unique_lock guard(lock_);
        changed_.wait_for(guard, std::chrono::seconds(20), [this] { return open_; });
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool open_ = false; // guarded by lock_
};

TEST(SerialWorker, RunsJobsInOrderAndAFailingJobEndsOnlyItself) {
    test::CapturedPlatformLog log;
    std::vector<std::string> done; // worker thread until the worker has stopped
    std::atomic<bool> finished{false};
    {
        SerialWorker worker({"OrderWorker", ThreadRole::Normal, {}, {}});
        ASSERT_TRUE(worker.started());
        EXPECT_TRUE(worker.post([&] { done.push_back("first"); }));
        EXPECT_TRUE(worker.post([] { throw std::runtime_error("broken step"); }));
        EXPECT_TRUE(worker.post([&] { done.push_back("third"); }));
        EXPECT_TRUE(worker.post([&] { finished = true; }));
        ASSERT_TRUE(pollUntil([&] { return finished.load(); }, std::chrono::seconds(20)));
    }
    EXPECT_EQ(done, (std::vector<std::string>{"first", "third"}));
    EXPECT_NE(log.get().find("OrderWorker: a job failed: broken step"), std::string::npos)
        << log.get();
}

TEST(SerialWorker, StopLetsTheRunningJobEndAndDropsTheRest) {
    test::CapturedPlatformLog log;
    std::atomic<bool> entered{false};
    std::atomic<bool> ended{false};
    std::atomic<int> later{0};
    Gate gate;
    SerialWorker worker({"StopWorker", ThreadRole::Normal, {}, {}});
    worker.post([&] {
        entered = true;
        gate.pass();
        ended = true;
    });
    worker.post([&] { ++later; });
    worker.post([&] { ++later; });
    ASSERT_TRUE(pollUntil([&] { return entered.load(); }, std::chrono::seconds(20)));
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        gate.release();
    });
    worker.stop();
    releaser.join();
    EXPECT_TRUE(ended);
    EXPECT_EQ(later, 0);
    EXPECT_NE(log.get().find("StopWorker: 2 job(s) not run"), std::string::npos) << log.get();
    // Stopped: nothing more is taken, and a second stop is harmless.
    EXPECT_FALSE(worker.post([&] { ++later; }));
    worker.stop();
    EXPECT_EQ(later, 0);
}

} // namespace
} // namespace sonavirex::platform
