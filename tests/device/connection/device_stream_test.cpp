// The real device threads, FIFO and UsbRxThread against the emulated array
// (unpaced): start, stop, restart, a refused START, unplug and replug,
// time-outs, lost packets and the overflow. The sample ring is small and
// nobody takes from it, so it fills and then holds a fixed prefix of the
// stream; after a shutdown (which keeps the ring) it must hold exactly the
// blocks the statistics report, sample for sample.
#include "array/ring/sample_ring.h"
#include "device/connection/device_manager.h"
#include "device/emulator/emulated_array.h"
#include "device/support/counter_packets.h"
#include "device/usb_result.h"
#include "recording_events.h"
#include "support/eventually.h"
#include "tests/support/quick_connection_timings.h"

#include <thread>

#include <gtest/gtest.h>

namespace sonavirex::device {
namespace {

using namespace std::chrono_literals;
using test::RecordingEvents;

using test::eventually;

struct Rig {
    explicit Rig(const char* model, int packets_per_transfer = 4, ReorderJoinLimits limits = {},
                 int queue_packets = 2048, bool paced = false)
        : layout(test::layoutNamed(model)), array([&] {
              EmulatorConfig c;
              c.layout = &layout;
              c.paced = paced;
              c.packets_per_transfer = packets_per_transfer;
              c.queue_packets = queue_packets;
              return c;
          }()),
          ring(1 << 17), packets(layout), manager(array, ring, &events, [&] {
              DeviceManagerConfig c;
              c.layout = &layout;
              c.timings = test::quickConnectionTimings();
              c.join_limits = limits;
              c.verbose = std::getenv("RIG_VERBOSE") != nullptr;
              return c;
          }()) {}

    bool ringFull() {
        return ring.freeSpace() < static_cast<uint32_t>(packets.frames() * packets.channels());
    }

    // Takes the whole ring and checks it holds blocks first, first + 1, ...
    // of the counter pattern (zeros on the streams of `filled`); the number
    // of blocks is returned through `blocks`. kFromRing: the first block is
    // whatever the ring starts with.
    std::string checkRing(uint32_t first, const std::map<uint32_t, uint32_t>& filled,
                          size_t& blocks) {
        const size_t block_samples = static_cast<size_t>(packets.frames() * packets.channels());
        const uint32_t fill = ring.fillLevel();
        if (fill % block_samples != 0) {
            return "ring holds a partial block";
        }
        blocks = fill / block_samples;
        std::vector<int32_t> samples(block_samples);
        for (size_t i = 0; i < blocks; ++i) {
            ring.take(samples.data(), static_cast<uint32_t>(block_samples));
            if (i == 0 && first == kFromRing) {
                first = ((static_cast<uint32_t>(samples[0]) >> 8) & 0x3FFFF) /
                        static_cast<uint32_t>(packets.frames());
                first_seen = first;
            }
            const auto block = static_cast<uint32_t>(first + i);
            const auto f = filled.find(block);
            const std::string problem =
                packets.check(block, samples, f == filled.end() ? 0u : f->second);
            if (!problem.empty()) {
                return problem;
            }
        }
        return {};
    }

    static constexpr uint32_t kFromRing = ~0u;
    uint32_t first_seen = 0;
    const array::ArrayLayout& layout;
    EmulatedArray array;
    array::SampleRing ring;
    test::CounterPackets packets;
    RecordingEvents events;
    DeviceManager manager;
};

class ModelStream : public testing::TestWithParam<const char*> {};

TEST_P(ModelStream, StartStopRestartKeepTheRingExact) {
    // Paced like a real array: unpaced, the emulator outruns a receive thread
    // that a loaded machine starves, and the spilled transfers (rightly
    // reported as gaps) are not what this test is about.
    Rig rig(GetParam(), 4, {}, 2048, /*paced=*/true);
    ASSERT_TRUE(rig.manager.initialise());
    EXPECT_EQ(rig.events.state(DeviceState::Ready), 1);
    EXPECT_TRUE(rig.manager.allThreadsRunning());
    EXPECT_EQ(rig.manager.runningThreadCount(), 3 * rig.layout.devices);
    EXPECT_TRUE(rig.manager.telemetry().waitForTelemetry(2500ms));
    EXPECT_EQ(rig.manager.telemetry().peek().block.ms5607_pressure, 101325);

    ASSERT_TRUE(rig.manager.startStreaming());
    EXPECT_TRUE(rig.manager.isStreaming());
    for (int k = 0; k < rig.layout.devices; ++k) {
        EXPECT_TRUE(rig.array.streaming(k));
    }
    ASSERT_TRUE(eventually([&] { return rig.manager.receiveStats().blocks_appended >= 20; }));
    rig.manager.stopStreaming();
    EXPECT_FALSE(rig.manager.isStreaming());
    for (int k = 0; k < rig.layout.devices; ++k) {
        EXPECT_FALSE(rig.array.streaming(k));
    }
    EXPECT_EQ(rig.ring.fillLevel(), 0u); // stop empties the ring

    // A fresh start begins at block 4 again; run until the ring is full.
    const uint64_t appended_before = rig.manager.receiveStats().blocks_appended;
    ASSERT_TRUE(rig.manager.startStreaming());
    ASSERT_TRUE(eventually([&] { return rig.ringFull(); }));
    rig.manager.shutdown();
    EXPECT_EQ(rig.manager.runningThreadCount(), 0);
    EXPECT_EQ(rig.events.state(DeviceState::Disconnected), 0);

    size_t blocks = 0;
    EXPECT_EQ(rig.checkRing(4, {}, blocks), "");
    const ReceiveStats stats = rig.manager.receiveStats();
    EXPECT_EQ(stats.bad_transfers, 0u);
    EXPECT_EQ(stats.join.blocks_filled, 0u)
        << "receive FIFO spills " << stats.spilled_transfers << ", device FIFO overflows "
        << rig.array.counters().fifo_overflows << ", stale packets " << stats.join.stale_packets
        << ", discarded while aligning " << stats.join.discarded_unaligned;
    EXPECT_GT(blocks, 0u);
    // Counted since the FIFO was made: both runs' blocks that fitted.
    EXPECT_EQ(stats.blocks_appended, appended_before + blocks);
}

INSTANTIATE_TEST_SUITE_P(Models, ModelStream, testing::Values("KV16.A", "KV32.B", "KV48", "KV64.D"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             std::erase(name, '.');
                             return name;
                         });

TEST(DeviceStream, LostPacketsAreFilledAndReported) {
    Rig rig("KV32.B", 3);
    rig.array.injectPacketFault({PacketFaultKind::Drop, 2, 40});
    rig.array.injectPacketFault({PacketFaultKind::Duplicate, 1, 50});
    rig.array.injectPacketFault({PacketFaultKind::SwapWithNext, 3, 60});
    rig.array.injectPacketFault({PacketFaultKind::Cut, 0, 70});
    ASSERT_TRUE(rig.manager.initialise());
    ASSERT_TRUE(rig.manager.startStreaming());
    ASSERT_TRUE(eventually([&] { return rig.ringFull(); }));
    rig.manager.shutdown();
    size_t blocks = 0;
    // The cut packet ends its transfer's walk: the rest of that transfer is
    // lost too (packets 70 and on of stream 0 in it, up to three).
    const ReceiveStats stats = rig.manager.receiveStats();
    std::map<uint32_t, uint32_t> filled{{40, 0b0100}};
    for (uint32_t b = 70; b < 70 + stats.join.blocks_filled - 1; ++b) {
        filled[b] = 0b0001;
    }
    EXPECT_EQ(rig.checkRing(4, filled, blocks), "");
    EXPECT_EQ(stats.bad_transfers, 1u);
    EXPECT_GE(stats.join.blocks_filled, 2u);
    EXPECT_LE(stats.join.blocks_filled, 4u);
    // The second copy is refused either way: held twice, or after its block.
    EXPECT_GE(stats.join.duplicate_packets + stats.join.stale_packets, 1u);
    EXPECT_EQ(stats.join.overflows, 0u);
    EXPECT_EQ(rig.events.gapBlocks(), static_cast<int>(stats.join.blocks_filled));
    EXPECT_EQ(rig.events.reportCount(DeviceReport::ReorderOverflow), 0);
}

TEST(DeviceStream, OverflowIsTheLastResortAndARestartRecovers) {
    ReorderJoinLimits limits;
    limits.overflow_entries = 1000;
    // Small device FIFOs keep the streams' natural skew well below the limit.
    Rig rig("KV16.A", 1, limits, 256);
    constexpr uint32_t kSilentUntil = 1500;
    for (uint32_t b = 4; b < kSilentUntil; ++b) { // stream 1 silent before alignment
        rig.array.injectPacketFault({PacketFaultKind::Drop, 1, b});
    }
    ASSERT_TRUE(rig.manager.initialise());
    ASSERT_TRUE(rig.manager.startStreaming());
    ASSERT_TRUE(rig.events.waitFor(
        [&] { return rig.events.reports[static_cast<int>(DeviceReport::ReorderOverflow)] >= 1; }));
    ASSERT_TRUE(eventually([&] { return rig.array.counters().packet_faults == kSilentUntil - 4; }));
    // What the application does on the report: stop and start real time.
    rig.manager.stopStreaming();
    const uint64_t appended_before = rig.manager.receiveStats().blocks_appended;
    ASSERT_TRUE(rig.manager.startStreaming());
    ASSERT_TRUE(eventually([&] { return rig.ringFull(); }));
    rig.manager.shutdown();
    size_t blocks = 0;
    EXPECT_EQ(rig.checkRing(4, {}, blocks), "");
    EXPECT_GT(blocks, 0u);
    EXPECT_EQ(rig.manager.receiveStats().blocks_appended, appended_before + blocks);
}

TEST(DeviceStream, RefusedStartStopsEveryDevice) {
    Rig rig("KV32.B");
    ASSERT_TRUE(rig.manager.initialise());
    rig.array.failNextStart(1, kUsbIoError);
    EXPECT_FALSE(rig.manager.startStreaming());
    EXPECT_FALSE(rig.manager.isStreaming());
    // The refused start is over when the call returns: no thread is left in a
    // read or a START of it, and the master, which waits for its slaves, never
    // started the clock. Either would put blocks of another run into the next
    // start (a false gap, or a stream aligned on the wrong block).
    EXPECT_FALSE(rig.manager.anyThreadStreaming());
    EXPECT_EQ(rig.array.counters().clock_starts, 0u);
    EXPECT_FALSE(rig.array.streaming(0));
    EXPECT_FALSE(rig.array.streaming(1));
    EXPECT_TRUE(rig.manager.allThreadsRunning());
    // The next start works.
    ASSERT_TRUE(rig.manager.startStreaming());
    ASSERT_TRUE(eventually([&] { return rig.ringFull(); }));
    rig.manager.shutdown();
    size_t blocks = 0;
    EXPECT_EQ(rig.checkRing(4, {}, blocks), "");
    EXPECT_GT(blocks, 0u);
    EXPECT_EQ(rig.array.counters().clock_starts, 1u);
    EXPECT_EQ(rig.manager.receiveStats().join.blocks_filled, 0u);
    EXPECT_EQ(rig.events.gapBlocks(), 0);
}

TEST(DeviceStream, AudioTimeoutsReportButControlTimeoutsDoNot) {
    Rig rig("KV64.D");
    ASSERT_TRUE(rig.manager.initialise());
    ASSERT_TRUE(rig.manager.startStreaming());
    ASSERT_TRUE(eventually([&] { return rig.manager.receiveStats().blocks_appended > 10; }));
    rig.array.stallReads(0, kControlEndpointIndex, 8);
    ASSERT_TRUE(eventually([&] { return rig.array.counters().stalled_reads >= 8; }));
    EXPECT_EQ(rig.events.reportCount(DeviceReport::UsbTimeouts), 0);
    rig.array.stallReads(0, 1, 4);
    EXPECT_TRUE(rig.events.waitFor(
        [&] { return rig.events.reports[static_cast<int>(DeviceReport::UsbTimeouts)] == 1; }));
    EXPECT_TRUE(rig.manager.isStreaming()); // the application decides to stop
}

struct UnplugCase {
    const char* model;
    int device;
};

class Unplug : public testing::TestWithParam<UnplugCase> {};

TEST_P(Unplug, DisconnectOnceThenReconnectAfterTheQuietTime) {
    Rig rig(GetParam().model);
    ASSERT_TRUE(rig.manager.enableHotplug());
    ASSERT_TRUE(rig.manager.initialise());
    ASSERT_TRUE(rig.manager.startStreaming());
    ASSERT_TRUE(eventually([&] { return rig.manager.receiveStats().blocks_appended > 10; }));

    rig.array.unplug(GetParam().device);
    ASSERT_TRUE(rig.events.waitFor(
        [&] { return rig.events.states[static_cast<int>(DeviceState::Disconnected)] == 1; }));
    ASSERT_TRUE(eventually([&] { return !rig.manager.allThreadsRunning(); }));
    // Every thread of the lost device ends; the disconnect is still posted once.
    ASSERT_TRUE(eventually(
        [&] { return rig.manager.runningThreadCount() == 3 * (rig.layout.devices - 1); }));
    EXPECT_EQ(rig.events.state(DeviceState::Disconnected), 1);
    rig.manager.stopStreaming();

    rig.array.replug(GetParam().device);
    EXPECT_TRUE(rig.manager.reconnectPending());
    ASSERT_TRUE(eventually([&] {
        rig.manager.onMainTimer();
        return rig.events.state(DeviceState::Ready) == 2;
    }));
    EXPECT_TRUE(eventually([&] { return rig.manager.allThreadsRunning(); }));
    ASSERT_TRUE(rig.manager.startStreaming());
    ASSERT_TRUE(eventually([&] { return rig.ringFull(); }));
    rig.manager.shutdown();
    size_t blocks = 0;
    EXPECT_EQ(rig.checkRing(4, {}, blocks), "");
}

INSTANTIATE_TEST_SUITE_P(Devices, Unplug,
                         testing::Values(UnplugCase{"KV32.B", 0}, UnplugCase{"KV32.B", 1},
                                         UnplugCase{"KV64.D", 0}),
                         [](const testing::TestParamInfo<UnplugCase>& info) {
                             std::string name = info.param.model;
                             std::erase(name, '.');
                             return name + (info.param.device == 0 ? "_Master" : "_Slave");
                         });

TEST(DeviceConnection, SlaveAloneDoesNotMakeAnArray) {
    Rig rig("KV32.B");
    rig.array.unplug(0);
    EXPECT_FALSE(rig.manager.initialise());
    EXPECT_EQ(rig.manager.runningThreadCount(), 0);
    EXPECT_FALSE(rig.manager.slotHasHandle(0));
    EXPECT_FALSE(rig.manager.slotHasHandle(1));
    EXPECT_EQ(rig.events.state(DeviceState::Ready), 0);
    EXPECT_GE(rig.events.state(DeviceState::Changed), 1);
}

TEST(DeviceConnection, InitialiseTwiceShutsTheFirstConnectionDown) {
    Rig rig("KV48");
    ASSERT_TRUE(rig.manager.initialise());
    ASSERT_TRUE(rig.manager.initialise());
    EXPECT_EQ(rig.manager.runningThreadCount(), 9);
    EXPECT_EQ(rig.events.state(DeviceState::Disconnected), 0);
}

TEST(DeviceConnection, RestartRunsOnTheWorkerAndReconnects) {
    Rig rig("KV16.A");
    ASSERT_TRUE(rig.manager.initialise());
    rig.manager.requestRestart();
    ASSERT_TRUE(rig.events.waitFor([&] { return rig.events.restarts[true] == 1; }));
    EXPECT_TRUE(rig.manager.allThreadsRunning());
    EXPECT_EQ(rig.events.state(DeviceState::Ready), 2);
}

TEST(DeviceConnection, HeaterIsSentOnlyForTheWideArray) {
    Rig narrow("KV16.A");
    EXPECT_FALSE(narrow.manager.setHeater({true, 60, 85}));
    Rig wide("KV64.D");
    ASSERT_TRUE(wide.manager.initialise());
    ASSERT_TRUE(wide.manager.setHeater({true, 60, 85}));
    EXPECT_TRUE(eventually([&] { return wide.array.heaterState(0) == 1; }));
}

TEST(DeviceConnection, GainsReachTheDevice) {
    Rig rig("KV32.C");
    ASSERT_TRUE(rig.manager.initialise());
    std::array<uint8_t, 16> gains{};
    gains.fill(7);
    rig.manager.setGains(1, gains);
    EXPECT_TRUE(eventually([&] { return rig.array.gains(1) == gains; }));
}

} // namespace
} // namespace sonavirex::device
