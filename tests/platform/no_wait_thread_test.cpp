// Waits called on a thread marked as one that must not wait are logged and
// counted, each once; on other threads, or after the mark is cleared, nothing
// is counted.
#include "captured_platform_log.h"
#include "platform/auto_reset_event.h"
#include "platform/bounded_wait.h"
#include "platform/no_wait_thread.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace sonavirex::platform {
namespace {

using namespace std::chrono_literals;
using test::CapturedPlatformLog;

struct WaitCase {
    const char* what;
    std::function<void()> wait; // returns at once: nothing here blocks
};

std::vector<WaitCase> waitCases() {
    static std::atomic<bool> set_flag{true};
    static AutoResetEvent event;
    static std::mutex free_mutex;
    return {
        {"flag", [] { waitForFlag(set_flag, true, 1s, "flag"); }},
        {"event", [] { event.waitFor(0ms, "event"); }},
        {"reported event",
         [] {
             event.set();
             event.waitOrReport(1s, "reported event");
         }},
        {"pause", [] { sleepFor(0ms, "pause"); }},
        {"lock", [] { lockWithin(free_mutex, 1s, "lock"); }},
    };
}

// Runs the body on a thread of its own, so that no mark outlives the test.
void onThread(const std::function<void()>& body) {
    std::thread thread(body);
    thread.join();
}

TEST(NoWaitThread, EachWaitOnAMarkedThreadIsCountedAndLoggedOnce) {
    for (const WaitCase& c : waitCases()) {
        SCOPED_TRACE(c.what);
        CapturedPlatformLog log;
        const uint64_t before = noWaitViolations();
        onThread([&] {
            markNoWaitThread("window");
            EXPECT_STREQ(noWaitThreadName(), "window");
            c.wait();
        });
        EXPECT_EQ(noWaitViolations(), before + 1);
        EXPECT_NE(log.get().find(std::string("Wait on the window thread: ") + c.what + "\n"),
                  std::string::npos)
            << log.get();
    }
}

TEST(NoWaitThread, WaitsElsewhereAreNotCounted) {
    const uint64_t before = noWaitViolations();
    std::thread marked([] {
        markNoWaitThread("window");
        // Another thread waiting meanwhile is no concern of the mark.
        std::thread other([] {
            for (const WaitCase& c : waitCases()) {
                c.wait();
            }
        });
        other.join();
        clearNoWaitThread();
        EXPECT_EQ(noWaitThreadName(), nullptr);
        for (const WaitCase& c : waitCases()) {
            c.wait();
        }
    });
    marked.join();
    EXPECT_EQ(noWaitViolations(), before);
}

} // namespace
} // namespace sonavirex::platform
