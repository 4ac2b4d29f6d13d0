/*
 * Exercises NamedThread. A started thread gets a kernel name, a registry entry and, given a plan,
 * a role-based nice value, and it reports how its body ended. Tests read the registry through
 * liveThreads and liveThreadCount, the kernel name from /proc, and log lines through a LogCapture
 * sink. They cover exceptions, bounded joins that leave a thread running, awaiting the end,
 * refusing a second start, and joining in the destructor. Bodies are held on an AutoResetEvent
 * with a long timeout, so a failing test cannot hang forever.
 */
#include "platform/auto_reset_event.h"
#include "platform/log_hook.h"
#include "platform/named_thread.h"
#include "platform/thread_registry.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace sonavirex::platform {
namespace {

// Upper bound on every wait that holds a thread body.
constexpr auto kLongWait = std::chrono::seconds(20);

// The platform's log lines while a test runs.
class LogCapture {
public:
    LogCapture() {
        lines().clear();
        setLogSink(&LogCapture::sink);
    }
    ~LogCapture() { setLogSink(nullptr); }

    bool contains(const std::string& line) const {
        std::lock_guard lock(mutex());
        return std::find(lines().begin(), lines().end(), line) != lines().end();
    }

private:
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static std::vector<std::string>& lines() {
        static std::vector<std::string> l;
        return l;
    }
    static void sink(const char* text, size_t length) {
        std::lock_guard lock(mutex());
        lines().emplace_back(text, length);
    }
};

// Linear search of the registry snapshot by kernel thread id; nullopt means the thread is not, or
// no longer, registered.
std::optional<ThreadEntry> entryFor(pid_t id) {
    for (const ThreadEntry& e : liveThreads()) {
        if (e.native_id == id) {
            return e;
        }
    }
    return std::nullopt;
}

// Reads the name the kernel holds for a task of this process; an unreadable file yields an empty
// string.
std::string kernelName(pid_t id) {
    std::ifstream comm("/proc/self/task/" + std::to_string(id) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

TEST(NamedThread, IsNamedAndRegisteredWhileItRunsAndGoneAfterJoin) {
    AutoResetEvent release;
    NamedThread thread;
    // The name is longer than the kernel keeps, so the registry copy and the kernel copy differ
    // below.
    ASSERT_TRUE(thread.start({"UsbRxThread-with-a-long-name", ThreadRole::Device, {}, {}},
                             [&] { release.waitFor(kLongWait); }));
    const pid_t id = thread.nativeId();
    ASSERT_NE(id, 0);
    const std::optional<ThreadEntry> entry = entryFor(id);
    ASSERT_TRUE(entry.has_value()) << "registered before start() returns";
    EXPECT_EQ(entry->name, "UsbRxThread-with-a-long-name");
    EXPECT_EQ(entry->role, ThreadRole::Device);
    EXPECT_EQ(kernelName(id), "UsbRxThread-wit") << "the kernel keeps 15 bytes";
    // The count is asked for a shorter text than the full name and still finds the thread, so it
    // is not an exact-name lookup.
    EXPECT_EQ(liveThreadCount("UsbRxThread"), 1);
    EXPECT_FALSE(thread.finished());

    release.set();
    thread.join();
    // After join() the entry is gone and finished() turns true; a body that returned normally
    // leaves fault() at None.
    EXPECT_FALSE(entryFor(id).has_value());
    EXPECT_EQ(liveThreadCount("UsbRxThread"), 0);
    EXPECT_TRUE(thread.finished());
    EXPECT_EQ(thread.fault(), ThreadFault::None);
}

TEST(NamedThread, TakesTheNiceValueOfItsRoleOnlyWhenGivenAPlan) {
    // The plan keeps normal threads at the caller's nice and puts engine workers up to 3 higher,
    // clamped to 19; for example base 0 gives 3, and base 18 gives 19.
    const int base = currentThreadNice();
    PriorityPlan plan;
    plan.normal_nice = base;
    plan.engine_worker_nice = std::min(base + 3, 19); // raising needs no privilege
    int with_plan = -100;
    int without_plan = -100;
    NamedThread worker;
    ASSERT_TRUE(worker.start({"PlannedWorker", ThreadRole::EngineWorker, plan, {}},
                             [&] { with_plan = currentThreadNice(); }));
    worker.join();
    NamedThread other;
    // With an empty plan the role is not applied, and the thread keeps the nice it inherited from
    // its creator.
    ASSERT_TRUE(other.start({"UnplannedWorker", ThreadRole::EngineWorker, {}, {}},
                            [&] { without_plan = currentThreadNice(); }));
    other.join();
    EXPECT_EQ(with_plan, plan.engine_worker_nice);
    EXPECT_EQ(without_plan, base);
    // The test thread's own nice must be untouched, because the value is set per thread.
    EXPECT_EQ(currentThreadNice(), base);
}

// A body to throw, the fault NamedThread must record, and the exact line it must log.
struct ThrowCase {
    const char* name;
    std::function<void()> body;
    ThreadFault fault;
    const char* line;
};

TEST(NamedThread, AnExceptionEndsOnlyTheThreadAndIsLoggedAndReported) {
    // A std::exception logs its what() text, bad_alloc included; a thrown non-exception is
    // recorded as UnknownException with a fixed wording.
    const std::vector<ThrowCase> cases = {
        {"Thrower", [] { throw std::runtime_error("device vanished"); }, ThreadFault::Exception,
         "Thread Thrower ended by an exception: device vanished\n"},
        {"BadAlloc", [] { throw std::bad_alloc(); }, ThreadFault::Exception,
         "Thread BadAlloc ended by an exception: std::bad_alloc\n"},
        {"OddThrower", [] { throw 42; }, ThreadFault::UnknownException,
         "Thread OddThrower ended by an exception: unknown exception\n"},
    };
    for (const ThrowCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh capture per case clears earlier lines, so contains() sees only this case's log.
        LogCapture log;
        std::atomic<int> reported{-1};
        pid_t id = 0;
        NamedThread thread;
        ASSERT_TRUE(thread.start(
            {c.name, ThreadRole::Normal, {}, [&](ThreadFault f) { reported = int(f); }}, c.body));
        id = thread.nativeId();
        thread.join();
        EXPECT_EQ(thread.fault(), c.fault);
        EXPECT_EQ(reported.load(), int(c.fault));
        EXPECT_TRUE(log.contains(c.line));
        EXPECT_FALSE(entryFor(id).has_value()) << "a failed thread leaves the registry too";
    }
}

TEST(NamedThread, ABoundedJoinLeavesAStuckThreadAndItStillEndsCleanly) {
    auto release = std::make_shared<AutoResetEvent>();
    NamedThread thread;
    ASSERT_TRUE(thread.start({"StuckThread", ThreadRole::Normal, {}, {}},
                             [release] { release->waitFor(kLongWait); }));
    // joinWithin gives up after 1 ms and lets go of the thread, so joinable() turns false while
    // the body still waits and the entry stays.
    EXPECT_FALSE(thread.joinWithin(std::chrono::milliseconds(1)));
    EXPECT_FALSE(thread.joinable()) << "left to finish on its own";
    EXPECT_EQ(liveThreadCount("StuckThread"), 1);

    release->set();
    AutoResetEvent never;
    // Polls up to 2000 times 10 ms, about 20 s, for the left thread to leave the registry; never
    // is never set, so waitFor serves only as a sleep.
    for (int i = 0; i < 2000 && liveThreadCount("StuckThread") > 0; ++i) {
        never.waitFor(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(liveThreadCount("StuckThread"), 0);

    NamedThread quick;
    ASSERT_TRUE(quick.start({"QuickThread", ThreadRole::Normal, {}, {}}, [] {}));
    // A body that returns at once joins well within the bound, and a joined handle is no longer
    // joinable.
    EXPECT_TRUE(quick.joinWithin(kLongWait));
    EXPECT_FALSE(quick.joinable());
}

TEST(NamedThread, AwaitingTheEndWaitsEvenForALeftThread) {
    auto release = std::make_shared<AutoResetEvent>();
    std::atomic<bool> body_done{false};
    NamedThread thread;
    ASSERT_TRUE(thread.start({"SlowToEnd", ThreadRole::Normal, {}, {}}, [release, &body_done] {
        release->waitFor(kLongWait);
        body_done = true;
    }));
    // awaitEnd times out but keeps the thread joinable, unlike the joinWithin just after, which
    // lets it go.
    EXPECT_FALSE(thread.awaitEnd(std::chrono::milliseconds(1)));
    EXPECT_TRUE(thread.joinable()) << "a short await does not leave the thread";
    EXPECT_FALSE(thread.joinWithin(std::chrono::milliseconds(1)));
    std::thread releaser([release] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        release->set();
    });
    // Blocks until the body has ended even though joinWithin already let the thread go; the
    // releaser frees the body after about 100 ms.
    thread.awaitEndBeforeOwnerGoes();
    EXPECT_TRUE(body_done.load()) << "the owner may go only once the body ended";
    releaser.join();
}

TEST(NamedThread, ASecondStartWhileTheFirstIsThereIsRefused) {
    LogCapture log;
    AutoResetEvent release;
    NamedThread thread;
    ASSERT_TRUE(thread.start({"FirstOne", ThreadRole::Normal, {}, {}},
                             [&] { release.waitFor(kLongWait); }));
    // A second start on a handle whose thread is still there is refused and logged, and the first
    // thread keeps running.
    EXPECT_FALSE(thread.start({"SecondOne", ThreadRole::Normal, {}, {}}, [] {}));
    EXPECT_TRUE(log.contains("Thread SecondOne not started: the previous one is still there\n"));
    release.set();
    thread.join();
    // Once joined, the same handle can start again, here with the name refused earlier.
    ASSERT_TRUE(thread.start({"SecondOne", ThreadRole::Normal, {}, {}}, [] {}));
    thread.join();
    EXPECT_EQ(thread.fault(), ThreadFault::None);
}

TEST(NamedThread, ADestroyedHandleJoinsItsThread) {
    std::atomic<bool> ran{false};
    pid_t id = 0;
    {
        NamedThread thread;
        ASSERT_TRUE(thread.start({"ShortLived", ThreadRole::Normal, {}, {}}, [&] { ran = true; }));
        id = thread.nativeId();
    }
    // Leaving the scope ran the destructor, which joined: the body ran and the entry is gone.
    EXPECT_TRUE(ran.load());
    EXPECT_FALSE(entryFor(id).has_value());
}

} // namespace
} // namespace sonavirex::platform
