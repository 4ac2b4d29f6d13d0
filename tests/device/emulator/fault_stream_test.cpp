// Every injected stream fault is either corrected or counted, and never puts
// a sample in the wrong channel or frame.
#include "device/emulator/emulated_array.h"
#include "device/support/host_receiver.h"

#include <gtest/gtest.h>

namespace sonavirex::device {
namespace {

// Shared by every test here: 21 frames of 32 channels, which is 672 samples per block.
const array::ArrayLayout& kv32() {
    return *array::defaultLayoutForMicCount(32);
}

struct FaultCase {
    const char* name;
    PacketFaultKind kind;
    int lost; // blocks the host could not complete
    int late; // copies arriving after their block went to the ring
    int bad_transfers;
    int wrong_stream;
    int other_packets;
};

class StreamFaults : public testing::TestWithParam<FaultCase> {};

TEST_P(StreamFaults, AreCorrectedOrCountedNeverMisplaced) {
    const FaultCase& c = GetParam();
    EmulatorConfig config;
    config.layout = &kv32();
    EmulatedArray array(config);
    // The 40 is the block number whose appearance is counted below: once when nothing was lost,
    // not at all otherwise.
    array.injectPacketFault({c.kind, 3, 40});
    array::SampleRing ring(1 << 20);
    test::HostReceiver host(array, kv32(), ring);
    ASSERT_TRUE(host.open());
    ASSERT_TRUE(host.start(48000));
    // 120 blocks carry the stream well past block 40.
    host.pump(120);
    EXPECT_EQ(array.counters().packet_faults, 1u);
    EXPECT_EQ(host.lost(), c.lost);
    EXPECT_EQ(host.late(), c.late);
    EXPECT_EQ(host.badTransfers(), c.bad_transfers);
    EXPECT_EQ(host.wrongStream(), c.wrong_stream);
    EXPECT_EQ(host.otherPackets(), c.other_packets);
    const auto& blocks = host.appendedBlocks();
    EXPECT_EQ(std::count(blocks.begin(), blocks.end(), 40u), c.lost == 0 ? 1 : 0);
    EXPECT_EQ(test::checkCounterBlocks(ring, blocks, 32, 21), "");
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, StreamFaults,
    testing::Values(FaultCase{"Drop", PacketFaultKind::Drop, 1, 0, 0, 0, 0},
                    FaultCase{"Duplicate", PacketFaultKind::Duplicate, 0, 1, 0, 0, 0},
                    FaultCase{"Reorder", PacketFaultKind::SwapWithNext, 0, 0, 0, 0, 0},
                    FaultCase{"Cut", PacketFaultKind::Cut, 1, 0, 1, 0, 0},
                    FaultCase{"Corrupt", PacketFaultKind::Corrupt, 1, 0, 0, 0, 1},
                    FaultCase{"WrongStream", PacketFaultKind::WrongStream, 1, 0, 0, 1, 0}),
    [](const testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

TEST(StreamFaults, StalledReadsTimeOutAndTheStreamGoesOn) {
    EmulatorConfig config;
    config.layout = &kv32();
    EmulatedArray array(config);
    array.stallReads(1, 0, 3);
    array::SampleRing ring(1 << 20);
    test::HostReceiver host(array, kv32(), ring);
    ASSERT_TRUE(host.open());
    ASSERT_TRUE(host.start(96000));
    EXPECT_EQ(array.sampleRate(), 96000u);
    // The stalled reads show up as three timeouts, the last error kUsbTimeout, with no block lost.
    host.pump(50);
    EXPECT_EQ(host.readErrors(), 3);
    EXPECT_EQ(host.lastError(), kUsbTimeout);
    EXPECT_EQ(array.counters().stalled_reads, 3u);
    EXPECT_EQ(host.lost(), 0);
    EXPECT_EQ(test::checkCounterBlocks(ring, host.appendedBlocks(), 32, 21), "");
}

TEST(StreamFaults, FullRingDropsWholeBlocksAndCountsThem) {
    EmulatorConfig config;
    config.layout = &kv32();
    EmulatedArray array(config);
    array::SampleRing ring(4096); // room for 6 blocks of 672 samples
    test::HostReceiver host(array, kv32(), ring);
    ASSERT_TRUE(host.open());
    ASSERT_TRUE(host.start(48000));
    // Ten blocks into room for six leaves four refused whole rather than split, and both the host
    // and the ring count those four.
    host.pump(10);
    EXPECT_EQ(host.appendedBlocks().size(), 6u);
    EXPECT_EQ(host.ringDrops(), 4);
    EXPECT_EQ(ring.droppedBlocks(), 4u);
    // What the ring holds is the first six blocks, intact.
    EXPECT_EQ(test::checkCounterBlocks(ring, host.appendedBlocks(), 32, 21), "");
}

TEST(StreamFaults, FailingStartOrStopIsReportedToTheWriter) {
    EmulatorConfig config;
    config.layout = &kv32();
    EmulatedArray array(config);
    array::SampleRing ring(1 << 16);
    test::HostReceiver host(array, kv32(), ring);
    ASSERT_TRUE(host.open());
    // With the start failing once for device 1, the start fails as a whole and device 0 is not
    // left streaming. The failure is one-shot, so the retry succeeds.
    array.failNextStart(1, kUsbIoError);
    EXPECT_FALSE(host.start(48000));
    EXPECT_FALSE(array.streaming(0));
    ASSERT_TRUE(host.start(48000));
    EXPECT_TRUE(array.streaming(0));
    // A failed stop leaves device 0 streaming, and the next stop ends it.
    array.failNextStop(0, kUsbTimeout);
    EXPECT_FALSE(host.stop());
    EXPECT_TRUE(array.streaming(0));
    EXPECT_TRUE(host.stop());
    EXPECT_FALSE(array.streaming(0));
}

TEST(StreamFaults, SlaveWithoutStartLeavesItsStreamsSilent) {
    EmulatorConfig config;
    config.layout = &kv32();
    EmulatedArray array(config);
    array::SampleRing ring(1 << 16);
    test::HostReceiver host(array, kv32(), ring);
    ASSERT_TRUE(host.open());
    // Only the master is started: one clock, but the slave was never armed.
    PacketBuffer packet;
    // Writing the start packet straight through device 0's sender, instead of host.start, arms
    // only the master. Its 0x81 endpoint then yields a full 512-byte read while the slave's times
    // out.
    const uint16_t size = buildStartAudio(host.sender(0).takePacketId(), 3, packet);
    ASSERT_EQ(host.sender(0).write(packet, size, 20, true), 16);
    EXPECT_TRUE(array.streaming(0));
    EXPECT_FALSE(array.streaming(1));
    uint8_t buffer[512];
    EXPECT_EQ(host.handle(1).bulkRead(0x81, buffer, 512, 5), kUsbTimeout);
    EXPECT_EQ(host.handle(0).bulkRead(0x81, buffer, 512, 5), 512);
}

TEST(StreamFaults, UnplugEndsEveryCallAndReplugServesAFreshDevice) {
    EmulatorConfig config;
    config.layout = &kv32();
    EmulatedArray array(config);
    std::vector<std::pair<uint8_t, HotplugEvent>> events;
    const int registration =
        array.registerHotplug([&](const UsbDeviceDescriptor& d, HotplugEvent e) {
            events.emplace_back(d.device_address, e);
        });
    ASSERT_GT(registration, 0);
    array::SampleRing ring(1 << 20);
    test::HostReceiver host(array, kv32(), ring);
    ASSERT_TRUE(host.open());
    ASSERT_TRUE(host.start(48000));
    host.pump(5);

    // Once device 0 is unplugged, every call on its handle returns kUsbNoDevice, enumeration drops
    // from two devices to one, and a new receiver cannot open.
    array.unplug(0);
    uint8_t buffer[512];
    EXPECT_EQ(host.handle(0).bulkRead(0x83, buffer, 512, 5), kUsbNoDevice);
    EXPECT_EQ(host.handle(0).bulkWrite(0x03, buffer, 12, 5), kUsbNoDevice);
    EXPECT_EQ(array.enumerate().size(), 1u);
    test::HostReceiver other(array, kv32(), ring);
    EXPECT_FALSE(other.open()); // the master is missing: no slot 0

    // Replugging restores two devices, but host.open must fetch new handles before start.
    array.replug(0);
    EXPECT_EQ(array.enumerate().size(), 2u);
    EXPECT_EQ(host.handle(0).bulkRead(0x83, buffer, 512, 5), kUsbNoDevice); // old handle stays dead
    ASSERT_TRUE(host.open());
    ASSERT_TRUE(host.start(48000));
    EXPECT_GE(host.pump(5), 5);
    // Exactly one Left and one Arrived event were seen. After deregistering, unplugging device 1
    // adds none.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].second, HotplugEvent::Left);
    EXPECT_EQ(events[1].second, HotplugEvent::Arrived);
    array.deregisterHotplug(registration);
    array.unplug(1);
    EXPECT_EQ(events.size(), 2u);
}

} // namespace
} // namespace sonavirex::device
