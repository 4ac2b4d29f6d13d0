/*
 * Checks that decidePriorities plans engine workers 5 nice levels above the caller, capped at 19,
 * and devices no higher than the caller. It also checks that applying a role changes only the
 * calling thread, and that setCurrentThreadName cuts a name to 15 bytes.
 */
#include "platform/thread_priority.h"

#include <cstring>
#include <pthread.h>
#include <thread>

#include <gtest/gtest.h>

namespace sonavirex::platform {
namespace {

TEST(ThreadPriority, EngineWorkersRunBelowTheRestAndOthersAreUntouched) {
    const PriorityPlan plan = decidePriorities();
    const int base = currentThreadNice();
    EXPECT_EQ(plan.engine_worker_nice, std::min(base + 5, 19));
    // device_nice must lie between kWantedRealTimeNice and base.
    EXPECT_LE(plan.device_nice, base);
    EXPECT_GE(plan.device_nice, kWantedRealTimeNice);
    EXPECT_EQ(currentThreadNice(), base) << "probing must not change the caller";

    int worker = 99;
    int device = 99;
    // Each role is applied on a throwaway thread, so the test thread stays at base; the returned
    // nice is compared with the plan below.
    std::thread([&] { worker = applyThreadPriority(ThreadRole::EngineWorker, plan); }).join();
    std::thread([&] { device = applyThreadPriority(ThreadRole::Device, plan); }).join();
    EXPECT_EQ(worker, plan.engine_worker_nice);
    EXPECT_EQ(device, plan.device_nice) << "the plan only promises what was granted";
    EXPECT_EQ(currentThreadNice(), base) << "nice values belong to threads";
}

TEST(ThreadName, IsSetAndCutToWhatTheKernelKeeps) {
    std::string seen;
    std::thread([&] {
        setCurrentThreadName("UsbRxThread-with-a-long-name");
        // The buffer is larger than the kernel's 16-byte name limit, so the read cannot be cut
        // short by the buffer.
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        seen = name;
    }).join();
    EXPECT_EQ(seen, "UsbRxThread-wit");
}

} // namespace
} // namespace sonavirex::platform
