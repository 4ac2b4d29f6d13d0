/*
 * Checks the packets the host sends to the array: builders fill a PacketBuffer and return its
 * length, clockSettingFor maps a requested rate to a divider and the rate really used,
 * flashChunkPlan splits the 4096-byte record into nine writes, and CommandSender numbers packets
 * and writes them through an attached handle, twice when asked.
 */
#include "device/protocol/command_packets.h"
#include "device/protocol/command_sender.h"
#include "device/support/bytes.h"
#include "device/support/recording_handle.h"
#include "device/usb_result.h"
#include "device/usb_transport.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace sonavirex::device {
namespace {

using array::DeviceFamily;
using test::hexText;
using test::RecordingHandle;

// One builder call and the hex text its packet must read as.
struct CommandCase {
    const char* name;
    std::function<uint16_t(PacketBuffer&)> build;
    const char* bytes;
};

TEST(CommandPackets, EveryCommandMatchesItsByteTable) {
    std::array<uint8_t, 16> gains{};
    for (int i = 0; i < 16; ++i) {
        gains[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    }
    const std::vector<CommandCase> cases{
        {"start 96 kHz", [](PacketBuffer& b) { return buildStartAudio(2, 1, b); },
         "10 00 01 00 02 00 00 00 01 00 00 00 01 00 00 00"},
        {"stop", [](PacketBuffer& b) { return buildStopAudio(3, b); },
         "0C 00 02 00 03 00 00 00 02 00 00 00"},
        {"status", [](PacketBuffer& b) { return buildGetStatus(0x01020304, b); },
         "0C 00 03 00 04 03 02 01 03 00 00 00"},
        {"flash request", [](PacketBuffer& b) { return buildGetFlashSetup(5, b); },
         "14 00 0D 00 05 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
        {"heater", [](PacketBuffer& b) { return buildSetHeater(6, 1, 3600, 85, b); },
         "14 00 0E 00 06 00 00 00 01 00 00 00 10 0E 00 00 55 00 00 00"},
        {"gain", [&](PacketBuffer& b) { return buildSetGain(7, 0xFFFF, gains, b); },
         "1C 00 09 00 07 00 00 00 FF FF 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 00 00"},
    };
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.name);
        PacketBuffer packet;
        // Pre-filling with 0xEE exposes any byte the builder leaves unwritten.
        packet.fill(0xEE);
        const uint16_t size = c.build(packet);
        EXPECT_EQ(hexText(packet.data(), size), c.bytes);
        // Nothing of an earlier packet survives behind the new one.
        for (size_t i = size; i < packet.size(); ++i) {
            ASSERT_EQ(packet[i], 0) << i;
        }
    }
}

TEST(CommandPackets, ClockDividerPerFamily) {
    struct Case {
        array::DeviceFamily family;
        uint32_t rate;
        uint32_t divider;
        uint32_t actual_rate;
    };
    // The table fits rate = base / (divider + 1), base 192000 for 16 channels and 48000 for 64; 64
    // channels fall back to 48000 above it, and rate 0 on 16 channels gives 192000.
    for (const Case c : {Case{array::DeviceFamily::Channels16, 48000, 3, 48000},
                         Case{array::DeviceFamily::Channels16, 96000, 1, 96000},
                         Case{array::DeviceFamily::Channels16, 192000, 0, 192000},
                         Case{array::DeviceFamily::Channels64, 48000, 0, 48000},
                         Case{array::DeviceFamily::Channels64, 96000, 0, 48000},
                         Case{array::DeviceFamily::Channels64, 192000, 0, 48000},
                         Case{array::DeviceFamily::Channels64, 24000, 1, 24000},
                         Case{array::DeviceFamily::Channels16, 0, 0, 192000}}) {
        const ClockSetting s = clockSettingFor(c.family, c.rate);
        EXPECT_EQ(s.divider, c.divider) << c.rate;
        EXPECT_EQ(s.sample_rate, c.actual_rate) << c.rate;
    }
}

TEST(CommandPackets, RecordIsWrittenInNineChunks) {
    std::vector<uint8_t> commands;
    std::vector<int> offsets;
    std::vector<int> lengths;
    for (const FlashChunk& chunk : flashChunkPlan()) {
        commands.push_back(chunk.command);
        offsets.push_back(chunk.offset);
        lengths.push_back(chunk.length);
    }
    // The first chunk, the middle ones and the last carry three different commands; 8 * 500 + 96 =
    // 4096 covers the record exactly.
    EXPECT_EQ(commands, (std::vector<uint8_t>{10, 11, 11, 11, 11, 11, 11, 11, 12}));
    EXPECT_EQ(offsets, (std::vector<int>{0, 500, 1000, 1500, 2000, 2500, 3000, 3500, 4000}));
    EXPECT_EQ(lengths, (std::vector<int>{500, 500, 500, 500, 500, 500, 500, 500, 96}));

    std::array<uint8_t, kFlashRecordBytes> record{};
    for (size_t i = 0; i < record.size(); ++i) {
        // i * 7 gives neighbouring bytes different values, so an off-by-one copy would show.
        record[i] = static_cast<uint8_t>(i * 7);
    }
    PacketBuffer packet;
    packet.fill(0xEE);
    // A chunk packet is always 512 bytes, its 12-byte header followed by the payload and zeros.
    ASSERT_EQ(buildFlashChunk(9, flashChunkPlan()[8], record, packet), 512);
    EXPECT_EQ(hexText(packet.data(), 12), "00 02 0C 00 09 00 00 00 A0 0F 60 00");
    EXPECT_EQ(packet[12], record[4000]);
    EXPECT_EQ(packet[12 + 95], record[4095]);
    for (size_t i = 12 + 96; i < packet.size(); ++i) {
        ASSERT_EQ(packet[i], 0) << i;
    }
    // 4000 + 97 runs past 4096 and 501 exceeds a chunk, so both are refused with length 0.
    EXPECT_EQ(buildFlashChunk(9, {10, 4000, 97}, record, packet), 0);
    EXPECT_EQ(buildFlashChunk(9, {10, 0, 501}, record, packet), 0);
}

TEST(CommandSender, NumbersCommandsAndWritesTwiceWhenAsked) {
    RecordingHandle handle;
    CommandSender sender;
    PacketBuffer packet;

    uint16_t size = buildStopAudio(sender.takePacketId(), packet);
    // Without an attached handle nothing is written and the result is kUsbNotOpen.
    EXPECT_EQ(sender.write(packet, size, 200, true), kUsbNotOpen);

    sender.attach(&handle);
    // After resetPacketId the next id taken is 2, as the written bytes show.
    sender.resetPacketId();
    size = buildStopAudio(sender.takePacketId(), packet);
    // Asked to write twice, the sender sends the same bytes both times, and commandAccepted checks
    // the result against the full size.
    EXPECT_TRUE(commandAccepted(sender.write(packet, size, 200, true), size));
    ASSERT_EQ(handle.writes.size(), 2u);
    EXPECT_EQ(handle.writes[0], handle.writes[1]);
    EXPECT_EQ(hexText(handle.writes[0].data(), 8), "0C 00 02 00 02 00 00 00"); // first id is 2

    // A failed first write is not repeated, and its result is the command's.
    handle.writes.clear();
    // results lists what the recording handle returns for each write in turn.
    handle.results = {kUsbIoError};
    size = buildStartAudio(sender.takePacketId(), 3, packet);
    EXPECT_EQ(sender.write(packet, size, 20, true), kUsbIoError);
    EXPECT_EQ(handle.writes.size(), 1u);

    // A short second write is the result, so the command is not accepted.
    handle.writes.clear();
    // The first write reports 16 bytes and the second 8; the second result is the one returned.
    handle.results = {16, 8};
    EXPECT_FALSE(commandAccepted(sender.write(packet, size, 20, true), size));
    EXPECT_EQ(handle.writes.size(), 2u);
}

} // namespace
} // namespace sonavirex::device
