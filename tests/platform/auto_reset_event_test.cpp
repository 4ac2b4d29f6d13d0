/*
 * Checks AutoResetEvent, whose set is kept until one wait consumes it, and the bounded waits that
 * log "Wait for <what> timed out after <n> ms" on time-out. waitOrReport, waitForFlag and
 * waitUntil report, while pollUntil stays silent.
 */
#include "captured_platform_log.h"
#include "platform/auto_reset_event.h"
#include "platform/bounded_wait.h"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

namespace sonavirex::platform {
namespace {

using namespace std::chrono_literals;
using test::CapturedPlatformLog;

TEST(AutoResetEvent, ASetBeforeTheWaitIsKeptAndReleasesOneWait) {
    AutoResetEvent event;
    event.set();
    event.set(); // not counted twice
    // Two sets before a wait count as one: the first wait takes it at once and the second finds
    // the event clear.
    EXPECT_TRUE(event.waitFor(0ms));
    EXPECT_FALSE(event.waitFor(0ms));
}

TEST(AutoResetEvent, WakesAWaiterOnAnotherThread) {
    AutoResetEvent event;
    std::atomic<bool> woke{false};
    std::thread waiter([&] { woke = event.waitFor(10s); });
    // The set may come before the thread starts waiting; because it is kept, the wait returns true
    // either way, and 10 s only bounds a hang.
    event.set();
    waiter.join();
    EXPECT_TRUE(woke);
    EXPECT_FALSE(event.waitFor(0ms)) << "reset by the wait it released";
}

TEST(BoundedWait, ATimeOutIsLoggedWithWhatWasAwaited) {
    CapturedPlatformLog log;
    AutoResetEvent event;
    EXPECT_FALSE(event.waitOrReport(20ms, "first telemetry"));
    EXPECT_EQ(log.get(), "Wait for first telemetry timed out after 20 ms\n");
}

TEST(BoundedWait, FlagWaitReturnsWhenTheFlagFlipsAndReportsWhenItDoesNot) {
    CapturedPlatformLog log;
    std::atomic<bool> running{false};
    std::thread starter([&] {
        std::this_thread::sleep_for(5ms);
        running = true;
    });
    EXPECT_TRUE(waitForFlag(running, true, 10s, "thread start"));
    starter.join();
    EXPECT_EQ(log.get(), "");

    EXPECT_FALSE(waitForFlag(running, false, 10ms, "thread stop"));
    EXPECT_EQ(log.get(), "Wait for thread stop timed out after 10 ms\n");
}

TEST(BoundedWait, ConditionWaitsReturnOnTheConditionAndOnlyTheLoggingOneReports) {
    CapturedPlatformLog log;
    std::atomic<int> running_threads{2};
    std::thread ender([&] {
        std::this_thread::sleep_for(5ms);
        running_threads -= 2;
    });
    EXPECT_TRUE(pollUntil([&] { return running_threads.load() == 0; }, 10s));
    ender.join();
    EXPECT_TRUE(waitUntil([&] { return running_threads.load() == 0; }, 0ms, "threads to end"))
        << "a condition that holds needs no time";

    // pollUntil times out without writing to the log, unlike waitUntil below.
    EXPECT_FALSE(pollUntil([&] { return running_threads.load() > 0; }, 10ms));
    EXPECT_EQ(log.get(), "");
    EXPECT_FALSE(waitUntil([&] { return running_threads.load() > 0; }, 10ms, "a thread"));
    EXPECT_EQ(log.get(), "Wait for a thread timed out after 10 ms\n");
}

} // namespace
} // namespace sonavirex::platform
