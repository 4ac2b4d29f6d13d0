// The paced array on its own thread, read by a stream thread and a control
// thread at once (run under ThreadSanitizer too).
#include "device/emulator/emulated_array.h"
#include "device/protocol/control_data_parser.h"
#include "device/support/host_receiver.h"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

namespace sonavirex::device {
namespace {

TEST(PacedArray, StreamsExactSamplesWhileStatusIsReadBeside) {
    const array::ArrayLayout& layout = *array::defaultLayoutForMicCount(64);
    EmulatorConfig config;
    config.layout = &layout;
    config.paced = true;
    config.speed_factor = 2.0;    // quick, and still paced by its own thread
    config.queue_packets = 16384; // a slow machine (or a sanitizer) may lag this far
    config.packets_per_transfer = 8;
    auto array = std::make_unique<EmulatedArray>(config);
    array::SampleRing ring(1 << 22);
    test::HostReceiver host(*array, layout, ring, 8 * 512);
    ASSERT_TRUE(host.open());

    std::atomic<bool> stop{false};
    ControlDataParser parser;
    auto control_handle = array->open(array->enumerate().at(0));
    std::thread control([&] {
        uint8_t buffer[512];
        while (!stop.load()) {
            const int n = control_handle->bulkRead(kControlEndpoint, buffer, 512, 5);
            if (n > 0) {
                parser.parse(0, std::span<const uint8_t>(buffer, static_cast<size_t>(n)));
            } else if (n != kUsbTimeout) {
                break;
            }
        }
    });

    ASSERT_TRUE(host.start(48000));
    // 1.1 s of stream time: at least two status packets come while streaming.
    host.pump(48000 * 11 / 50, 1000000, 1000);
    ASSERT_TRUE(host.stop());
    // Whether the reader kept pace depends on the machine; what arrived is exact
    // and every gap is counted.
    if (host.lost() > 0) {
        EXPECT_GT(array->counters().fifo_overflows, 0u);
    }
    EXPECT_EQ(test::checkCounterBlocks(ring, host.appendedBlocks(), 64, 5), "");

    for (int i = 0; i < 2000 && parser.telemetry().count < 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_GE(parser.telemetry().count, 2u);
    stop.store(true);
    control.join();
    control_handle.reset();
    array.reset(); // joins the pacing thread
}

TEST(PacedArray, ProducingFasterThanReadLosesPacketsInTheDeviceAndCountsThem) {
    EmulatorConfig config;
    config.layout = array::defaultLayoutForMicCount(16);
    config.paced = true;
    config.speed_factor = 20.0;
    config.queue_packets = 16;
    EmulatedArray array(config);
    array::SampleRing ring(1 << 16);
    test::HostReceiver host(array, *config.layout, ring);
    ASSERT_TRUE(host.open());
    ASSERT_TRUE(host.start(48000));
    for (int i = 0; i < 2000 && array.counters().fifo_overflows == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_GT(array.counters().fifo_overflows, 0u);
    // What the reader does get is still exact, with the gaps counted as lost blocks.
    host.pump(200, 100000, 1000);
    ASSERT_TRUE(host.stop());
    EXPECT_GT(host.lost() + static_cast<int>(host.appendedBlocks().size()), 0);
    EXPECT_EQ(test::checkCounterBlocks(ring, host.appendedBlocks(), 16, 21), "");
}

} // namespace
} // namespace sonavirex::device
