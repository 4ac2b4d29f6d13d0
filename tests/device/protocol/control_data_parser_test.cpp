/*
 * Checks the host's parsing of control data read from the array: ControlDataParser walks status
 * and flash-chunk packets in each read, keeps telemetry from device 0 and the last status per
 * device, reassembles the 4096-byte configuration record from nine chunks and reports faults,
 * firmware versions and finished records through ControlDataEvents. The flash framing and the save
 * and request paths built on CommandSender are checked against the same parser.
 */
#include "device/protocol/byte_order.h"
#include "device/protocol/command_sender.h"
#include "device/protocol/control_data_parser.h"
#include "device/protocol/flash_record_framing.h"
#include "device/protocol/flash_record_transfer.h"
#include "device/support/bytes.h"
#include "device/support/recording_handle.h"

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace sonavirex::device {
namespace {

using Bytes = std::vector<uint8_t>;

// Records each callback with its arguments, so tests can count and compare them.
struct Events final : ControlDataEvents {
    std::vector<std::pair<int, uint16_t>> faults;
    std::vector<std::pair<int, uint32_t>> firmware;
    std::vector<uint16_t> records;
    void faultReported(int device, uint16_t flags) override { faults.emplace_back(device, flags); }
    void firmwareUpdateNeeded(int device, uint32_t version) override {
        firmware.emplace_back(device, version);
    }
    void configurationRecordArrived(uint16_t serial) override { records.push_back(serial); }
};

// A status packet of type 0xAE with fixed field values; size sets the size field and the length
// kept, so a smaller size cuts the packet.
Bytes statusPacket(uint32_t firmware = 0xAAF, uint16_t flags = 0, int32_t temperature = 2150,
                   uint16_t size = 512) {
    Bytes p(512, 0);
    writeLe16(p.data(), size);
    p[2] = 0xAE;
    writeLe32(p.data() + 12, firmware);
    writeLe16(p.data() + 16, flags);
    writeLe16(p.data() + 18, 40000);
    writeLe32(p.data() + 24, static_cast<uint32_t>(temperature));
    writeLe32(p.data() + 28, 101325);
    writeLe32(p.data() + 32, 4500);
    writeLe32(p.data() + 36, 2350);
    writeLe32(p.data() + 40, 1);
    p.resize(size);
    return p;
}

// A chunk packet of type 0x0D carrying record bytes from offset, with offset at byte 8 and length
// at byte 10; size overrides the packet's size field.
Bytes chunkPacket(const std::array<uint8_t, 4096>& record, int offset, int length, int size = -1) {
    const int packet_size = size < 0 ? 12 + length : size;
    // At least 12 bytes while filling, so the header writes stay in range even when size is below
    // 12.
    Bytes p(static_cast<size_t>(std::max(packet_size, 12)), 0);
    writeLe16(p.data(), static_cast<uint16_t>(packet_size));
    p[2] = 0x0D;
    writeLe16(p.data() + 8, static_cast<uint16_t>(offset));
    writeLe16(p.data() + 10, static_cast<uint16_t>(length));
    // The copy stops at the packet end and the record end, so bad offsets and lengths build
    // without reading outside.
    for (int i = 0; i < length && 12 + i < packet_size && offset + i < 4096; ++i) {
        p[static_cast<size_t>(12 + i)] = record[static_cast<size_t>(offset + i)];
    }
    // Cut or padded to the stated size, so the size field always matches the bytes.
    p.resize(static_cast<size_t>(packet_size));
    return p;
}

std::array<uint8_t, 4096> sampleRecord(uint16_t serial) {
    std::array<uint8_t, 4096> record{};
    // From byte 16 on, every byte has a value derived from its position.
    for (size_t i = 16; i < record.size(); ++i) {
        record[i] = static_cast<uint8_t>(i * 13 + 5);
    }
    writeLe16(record.data() + 12, serial);
    writeLe16(record.data() + 14, 0x1004);
    // Framing by hand: size, magic, then the sum of words 1..1023.
    writeLe32(record.data() + 4, 4096);
    writeLe32(record.data() + 8, 0xAE5D3AE5);
    // The checksum wraps in 32 bits, as the parser's own sum must.
    uint32_t sum = 0;
    for (size_t w = 1; w < 1024; ++w) {
        sum += readLe32(record.data() + 4 * w);
    }
    writeLe32(record.data(), sum);
    return record;
}

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) {
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

TEST(ControlDataParser, TwoStatusPacketsInOneReadAreBothTaken) {
    Events events;
    ControlDataParser parser(&events);
    // The second packet's values win: the telemetry counts two packets but shows temperature 2200.
    EXPECT_TRUE(parser.parse(0, join({statusPacket(), statusPacket(0xAAF, 0, 2200)})));
    const TelemetrySnapshot t = parser.telemetry();
    EXPECT_EQ(t.count, 2u);
    EXPECT_EQ(t.block.ms5607_temperature, 2200);
    EXPECT_EQ(t.block.hdc2080_temperature, 2350);
    EXPECT_EQ(t.heater_state, 1u);
    StatusPacket s;
    ASSERT_TRUE(parser.lastStatus(0, s));
    EXPECT_EQ(s.firmware_version, 0xAAFu);
    EXPECT_TRUE(events.faults.empty());
}

TEST(ControlDataParser, OnlyDeviceZeroFeedsTheTelemetry) {
    ControlDataParser parser;
    // Device 1's status is stored, yet the telemetry count stays 0.
    EXPECT_TRUE(parser.parse(1, statusPacket()));
    EXPECT_EQ(parser.telemetry().count, 0u);
    StatusPacket s;
    EXPECT_TRUE(parser.lastStatus(1, s));
    EXPECT_FALSE(parser.lastStatus(0, s));
    // Device 8 is refused outright.
    EXPECT_FALSE(parser.parse(8, statusPacket()));
}

TEST(ControlDataParser, HostileSizesStopTheWalkWithoutReadingOutside) {
    struct Case {
        const char* name;
        Bytes data;
        bool result;
        uint64_t telemetry;
    };
    Bytes cut = join({statusPacket(), statusPacket()});
    cut.resize(1000);
    Bytes zero = statusPacket();
    writeLe16(zero.data(), 0);
    Bytes tiny = statusPacket();
    writeLe16(tiny.data(), 5);
    Bytes beyond = statusPacket();
    writeLe16(beyond.data(), 513);
    Bytes short_header = join({statusPacket(), Bytes{0x08, 0x00, 0xAE}});
    Bytes claims_more(100, 0);
    writeLe16(claims_more.data(), 512);
    claims_more[2] = 0xAE;
    Bytes unknown = statusPacket();
    unknown[2] = 0x42;
    // result is parse()'s return, telemetry the count of status packets taken before the walk
    // stopped; a whole packet before the cut one still counts.
    const std::vector<Case> cases{
        {"last packet cut short", cut, false, 1},
        {"size 0", zero, false, 0},
        {"size below the header", tiny, false, 0},
        {"size above 512", beyond, false, 0},
        {"cut header", short_header, false, 1},
        {"size beyond the bytes read", claims_more, false, 0},
        {"unknown type", unknown, false, 0},
        {"status of another size is skipped", statusPacket(0xAAF, 0, 1, 100), true, 0},
        {"empty read", Bytes{}, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ControlDataParser parser;
        EXPECT_EQ(parser.parse(0, c.data), c.result);
        EXPECT_EQ(parser.telemetry().count, c.telemetry);
    }
}

TEST(ControlDataParser, FaultBitsAndFirmwareVersionAreReported) {
    Events events;
    ControlDataParser parser(&events);
    EXPECT_TRUE(parser.parse(1, statusPacket(0xAAF, 0x0006)));
    ASSERT_EQ(events.faults.size(), 1u);
    EXPECT_EQ(events.faults[0], (std::pair<int, uint16_t>{1, 0x0006}));
    // 0x0006 was reported and 0x0004 is not, so bit 1 makes it a fault; the full flags are passed
    // on.
    EXPECT_TRUE(parser.parse(0, statusPacket(0xAAF, 0x0004))); // bit 2 is not a fault bit
    EXPECT_EQ(events.faults.size(), 1u);

    // A wrong version ends the walk at once, with the read counted as consumed.
    EXPECT_TRUE(parser.parse(2, join({statusPacket(0xA9F), Bytes{0xFF, 0xFF}})));
    // Two 0xFF bytes would fail as a packet, so the true result shows the walk stopped before
    // them.
    ASSERT_EQ(events.firmware.size(), 1u);
    EXPECT_EQ(events.firmware[0], (std::pair<int, uint32_t>{2, 0xA9F}));
}

TEST(ControlDataParser, ChunksInAnyOrderAndRepeatedMakeTheRecord) {
    Events events;
    ControlDataParser parser(&events);
    const auto record = sampleRecord(417);
    // Chunk 4, the last missing one, arrives at index 9; repeats of 0 and 3 change nothing.
    std::vector<int> order{8, 3, 0, 3, 5, 1, 7, 2, 6, 4, 0};
    for (size_t i = 0; i < order.size(); ++i) {
        const int k = order[i];
        // Validity is checked before each parse, so it first shows at i = 10.
        EXPECT_EQ(parser.recordValid(), i >= 10); // the ninth distinct chunk is at 9
        EXPECT_TRUE(parser.parse(0, chunkPacket(record, 500 * k, k == 8 ? 96 : 500)));
    }
    EXPECT_TRUE(parser.recordValid());
    EXPECT_EQ(parser.chunkMask(), 0x1FFu);
    // Repeated chunks after completion fire no second record event.
    EXPECT_EQ(events.records, std::vector<uint16_t>{417});
    std::array<uint8_t, 4096> copy{};
    ASSERT_TRUE(parser.copyValidRecord(copy));
    EXPECT_EQ(copy, record);

    // Starting a request clears the mask and the assembled record.
    parser.beginRecordRequest();
    EXPECT_FALSE(parser.recordValid());
    EXPECT_EQ(parser.chunkMask(), 0u);
    EXPECT_FALSE(parser.copyValidRecord(copy));
}

TEST(ControlDataParser, MisplacedChunksAreRefusedAndLeaveNoMaskBit) {
    const auto record = sampleRecord(1);
    struct Case {
        const char* name;
        Bytes packet;
    };
    // Each case must be refused and counted in rejectedChunks without setting a mask bit.
    const std::vector<Case> cases{
        {"length 501", chunkPacket(record, 0, 501, 512)},
        {"length 501 in a packet of 513", chunkPacket(record, 0, 501, 513)},
        {"offset + length = 4097", chunkPacket(record, 4000, 97)},
        {"offset not a multiple of 500", chunkPacket(record, 250, 500)},
        {"short last chunk", chunkPacket(record, 4000, 95)},
        {"short middle chunk", chunkPacket(record, 500, 499)},
        {"offset beyond the record", chunkPacket(record, 4500, 0)},
        {"length beyond the packet", chunkPacket(record, 0, 500, 100)},
        {"packet too short for a chunk", chunkPacket(record, 0, 0, 10)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ControlDataParser parser;
        // A packet longer than 512 bytes is no packet at all: the walk stops.
        const bool oversized = c.packet.size() > 512;
        EXPECT_EQ(parser.parse(0, c.packet), !oversized);
        EXPECT_EQ(parser.chunkMask(), 0u);
        EXPECT_EQ(parser.rejectedChunks(), oversized ? 0u : 1u);
    }
}

TEST(ControlDataParser, RecordWithAWrongChecksumSizeOrMagicIsNeverValid) {
    for (int field : {0, 4, 8}) {
        SCOPED_TRACE(field);
        auto record = sampleRecord(5);
        // Adding 1 to the checksum, size or magic word spoils the framing while every chunk still
        // arrives.
        writeLe32(record.data() + field, readLe32(record.data() + field) + 1);
        Events events;
        ControlDataParser parser(&events);
        for (int k = 0; k < 9; ++k) {
            EXPECT_TRUE(parser.parse(0, chunkPacket(record, 500 * k, k == 8 ? 96 : 500)));
        }
        EXPECT_EQ(parser.chunkMask(), 0x1FFu);
        EXPECT_FALSE(parser.recordValid());
        EXPECT_TRUE(events.records.empty());
        EXPECT_GE(parser.rejectedRecords(), 1u);
    }
}

TEST(FlashRecordFraming, ChecksumIsTheSumOfWordsOneOnward) {
    std::array<uint8_t, 4096> record{};
    std::mt19937 random(3);
    for (auto& b : record) {
        b = static_cast<uint8_t>(random());
    }
    sealFlashRecord(record);
    EXPECT_EQ(checkFlashRecord(record), FlashRecordCheck::Valid);
    uint32_t words_2_on = 0;
    for (size_t w = 2; w < 1024; ++w) {
        words_2_on += readLe32(record.data() + 4 * w);
    }
    // Seal writes 4096 into word 1, so word 0 is 4096 plus words 2 to 1023.
    EXPECT_EQ(readLe32(record.data()), 4096u + words_2_on);
    record[100] ^= 1;
    EXPECT_EQ(checkFlashRecord(record), FlashRecordCheck::WrongChecksum);
}

TEST(FlashRecordTransfer, SaveWritesNineChunksAndStopsAtAFailedWrite) {
    test::RecordingHandle handle;
    CommandSender sender;
    sender.attach(&handle);
    auto record = sampleRecord(77);
    // Zeroing the checksum shows that saving reseals the record in place.
    writeLe32(record.data(), 0); // the save recomputes the framing
    EXPECT_TRUE(saveFlashRecord(sender, record));
    ASSERT_EQ(handle.writes.size(), 9u);
    EXPECT_EQ(checkFlashRecord(record), FlashRecordCheck::Valid);
    // What went out reassembles into the record, through the host's own parser
    // turned around: the device answers with the same chunk layout.
    ControlDataParser parser;
    for (const Bytes& w : handle.writes) {
        ASSERT_EQ(w.size(), 512u);
        // Each write becomes a device answer: its header plus the length stored at byte 10, with a
        // size field and type 0x0D.
        Bytes answer(w.begin(), w.begin() + 12 + readLe16(w.data() + 10));
        writeLe16(answer.data(), static_cast<uint16_t>(answer.size()));
        answer[2] = 0x0D;
        EXPECT_TRUE(parser.parse(0, answer));
    }
    EXPECT_TRUE(parser.recordValid());

    test::RecordingHandle failing;
    // The third write returns only 100 bytes, so the save stops there.
    failing.results = {512, 512, 100};
    sender.attach(&failing);
    EXPECT_FALSE(saveFlashRecord(sender, record));
    EXPECT_EQ(failing.writes.size(), 3u);
}

TEST(FlashRecordTransfer, RequestClearsTheReceptionThenAsks) {
    test::RecordingHandle handle;
    CommandSender sender;
    sender.attach(&handle);
    sender.resetPacketId();
    ControlDataParser parser;
    const auto record = sampleRecord(3);
    parser.parse(0, chunkPacket(record, 0, 500));
    EXPECT_EQ(parser.chunkMask(), 1u);
    // The request returns the 20 bytes written, after clearing the chunk already received.
    EXPECT_EQ(requestFlashRecord(sender, parser), 20);
    EXPECT_EQ(parser.chunkMask(), 0u);
    ASSERT_EQ(handle.writes.size(), 1u);
    EXPECT_EQ(test::hexText(handle.writes[0].data(), 20),
              "14 00 0D 00 02 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
}

} // namespace
} // namespace sonavirex::device
