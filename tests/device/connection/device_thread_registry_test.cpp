// The threads of a connection as the platform's thread registry lists them:
// three per device at the device priority role, the receive thread, and the
// connection worker for the manager's whole life.
#include "device/connection/device_manager.h"
#include "device/emulator/emulated_array.h"
#include "array/ring/sample_ring.h"
#include "device/support/counter_packets.h"
#include "platform/thread_registry.h"
#include "recording_events.h"

#include <set>
#include <string>

#include <gtest/gtest.h>

namespace sonavirex::device {
namespace {

// The names are gathered into a set, so neither the order nor the number of threads with the same
// name matters. UsbConnect is counted separately through liveThreadCount, and the expected set
// shows it is not listed under the Device role.
std::set<std::string> deviceThreadNames() {
    std::set<std::string> names;
    for (const platform::ThreadEntry& e : platform::liveThreads()) {
        if (e.role == platform::ThreadRole::Device) {
            names.insert(e.name);
        }
    }
    return names;
}

// Shows two lifetimes: the UsbConnect worker exists from the manager's construction until its
// destruction, while the device threads exist only between initialise and shutdown.
TEST(DeviceThreadRegistry, ListsEveryThreadOfAConnectionUntilShutdown) {
    const array::ArrayLayout layout = test::layoutNamed("KV32.B");
    EmulatedArray array([&] {
        EmulatorConfig c;
        c.layout = &layout;
        return c;
    }());
    array::SampleRing ring(1 << 17);
    test::RecordingEvents events;
    DeviceManagerConfig config;
    config.layout = &layout;
    // The pauses are cut to 1 ms, or 0 ms around a close, so that initialise and shutdown finish
    // quickly; no timing is under test here.
    config.timings.configure_pause_ms = 1;
    config.timings.close_pause_before_ms = 0;
    config.timings.close_pause_after_ms = 0;
    config.timings.thread_start_pause_ms = 1;
    config.timings.initialise_end_pause_ms = 1;
    {
        DeviceManager manager(array, ring, &events, config);
        EXPECT_EQ(platform::liveThreadCount("UsbConnect"), 1);
        EXPECT_TRUE(deviceThreadNames().empty());

        ASSERT_TRUE(manager.initialise());
        // KV32.B has two devices, so there are six DvThread names of the form device.index plus
        // the one shared UsbRxThread.
        const std::set<std::string> expected = {"DvThread0.0", "DvThread0.1", "DvThread0.2",
                                                "DvThread1.0", "DvThread1.1", "DvThread1.2",
                                                "UsbRxThread"};
        EXPECT_EQ(deviceThreadNames(), expected);

        manager.shutdown();
        EXPECT_TRUE(deviceThreadNames().empty());
        EXPECT_EQ(platform::liveThreadCount("UsbConnect"), 1);
    }
    // The manager was destroyed when the block ended, and only that takes the worker away;
    // shutdown did not.
    EXPECT_EQ(platform::liveThreadCount("UsbConnect"), 0);
}

} // namespace
} // namespace sonavirex::device
