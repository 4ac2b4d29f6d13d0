// The emulated device's command and control endpoints, read back through our
// command packets and control-data parser.
#include "device/emulator/emulated_array.h"
#include "device/protocol/byte_order.h"
#include "device/protocol/control_data_parser.h"
#include "device/protocol/flash_record_framing.h"
#include "device/protocol/flash_record_transfer.h"
#include "device/support/host_receiver.h"

#include <cstring>

#include <gtest/gtest.h>

namespace sonavirex::device {
namespace {

// Parser sink that keeps every fault flag word, firmware version and record serial in arrival
// order and ignores the device index.
struct Events final : ControlDataEvents {
    std::vector<uint16_t> faults;
    std::vector<uint32_t> firmware;
    std::vector<uint16_t> records;
    void faultReported(int, uint16_t flags) override { faults.push_back(flags); }
    void firmwareUpdateNeeded(int, uint32_t version) override { firmware.push_back(version); }
    void configurationRecordArrived(uint16_t serial) override { records.push_back(serial); }
};

// Reads the control endpoint until it is quiet, parsing every read.
int drainControl(UsbDeviceHandle& handle, ControlDataParser& parser, int device) {
    uint8_t buffer[512];
    int reads = 0;
    for (;;) {
        // A 5 ms read that times out means the endpoint is empty, and any other negative result
        // fails the test. Every read must parse, and the returned read count stands for the number
        // of control packets the device sent.
        const int n = handle.bulkRead(kControlEndpoint, buffer, 512, 5);
        if (n < 0) {
            EXPECT_EQ(n, kUsbTimeout);
            return reads;
        }
        EXPECT_TRUE(parser.parse(device, std::span<const uint8_t>(buffer, static_cast<size_t>(n))));
        ++reads;
    }
}

class ControlEndpoint : public testing::Test {
protected:
    // Each call replaces the array and the receiver, so a test can reopen with another layout. The
    // serial number is fixed at 42, which is where the "0042" serial strings and the record serial
    // of 42 checked below come from.
    void open(const array::ArrayLayout& layout, EmulatorConfig config = {}) {
        config.layout = &layout;
        config.serial_number = 42;
        array_ = std::make_unique<EmulatedArray>(config);
        host_ = std::make_unique<test::HostReceiver>(*array_, layout, ring_);
        ASSERT_TRUE(host_->open());
    }
    // The tests expect the write result to equal the built packet size, for example 12 for a
    // status request; twice sends the same packet again.
    int send(int device, uint16_t size, const PacketBuffer& packet, bool twice = false) {
        return host_->sender(device).write(packet, size, 100, twice);
    }
    // Takes a fresh packet id from that device's sender, so each build call below gets a new one.
    uint32_t id(int device) { return host_->sender(device).takePacketId(); }

    array::SampleRing ring_{1024};
    std::unique_ptr<EmulatedArray> array_;
    std::unique_ptr<test::HostReceiver> host_;
    Events events_;
    ControlDataParser parser_{&events_};
};

TEST_F(ControlEndpoint, IdentifiesItselfAsTheArray) {
    open(*array::defaultLayoutForMicCount(48));
    const auto devices = array_->enumerate();
    // A 48-mic layout enumerates as three devices. Each must give the same ids and strings, a
    // serial ending in #0, #1 or #2, refuse configuration 2 and endpoint 0x84.
    ASSERT_EQ(devices.size(), 3u);
    for (size_t k = 0; k < devices.size(); ++k) {
        EXPECT_EQ(devices[k].vendor_id, 0x1D3F);
        EXPECT_EQ(devices[k].product_id, 0x0481);
        auto handle = array_->open(devices[k]);
        ASSERT_TRUE(handle);
        char text[256];
        ASSERT_GT(handle->getStringSimple(devices[k].product_index, text, sizeof text), 0);
        EXPECT_STREQ(text, "Zenfo360");
        ASSERT_GT(handle->getStringSimple(devices[k].manufacturer_index, text, sizeof text), 0);
        EXPECT_STREQ(text, kArrayMakerString);
        ASSERT_GT(handle->getStringSimple(devices[k].serial_index, text, sizeof text), 0);
        EXPECT_EQ(std::string(text), "TMV0042#" + std::to_string(k));
        EXPECT_EQ(handle->setConfiguration(2), kUsbInvalid);
        uint8_t buffer[512];
        EXPECT_EQ(handle->bulkRead(0x84, buffer, 512, 5), kUsbInvalid);
        EXPECT_EQ(handle->bulkRead(0x83, buffer, 512, 5), kUsbTimeout); // idle: nothing unasked
    }
    // Reopening with 64 mics checks that string index 3 on the first device gives a different
    // serial format.
    open(*array::defaultLayoutForMicCount(64));
    auto handle = array_->open(array_->enumerate().at(0));
    char text[256];
    ASSERT_GT(handle->getStringSimple(3, text, sizeof text), 0);
    EXPECT_STREQ(text, "SX64R#0042");
}

TEST_F(ControlEndpoint, StatusCarriesTelemetryFaultsAndHeater) {
    open(*array::defaultLayoutForMicCount(64));
    PacketBuffer packet;
    // The heater reply is 20 bytes and the status reply 12. The status request is sent twice, yet
    // only one status packet must reach the control endpoint.
    ASSERT_EQ(send(0, buildSetHeater(id(0), 1, 600, 85, packet), packet), 20);
    ASSERT_EQ(send(0, buildGetStatus(id(0), packet), packet, true), 12);
    EXPECT_EQ(array_->counters().repeated_commands, 1u); // the second copy is ignored
    EXPECT_EQ(drainControl(host_->handle(0), parser_, 0), 1);
    const TelemetrySnapshot t = parser_.telemetry();
    EXPECT_EQ(t.count, 1u);
    EXPECT_EQ(t.block.ms5607_temperature, 2150);
    EXPECT_EQ(t.block.ms5607_pressure, 101325);
    EXPECT_EQ(t.block.hdc2080_humidity, 4500);
    // heater_state 1 reflects the heater command sent just before.
    EXPECT_EQ(t.heater_state, 1u);
    EXPECT_TRUE(events_.faults.empty());

    // Flags and version set on the emulator reach the events only once the next status request is
    // answered and parsed.
    array_->setFaultFlags(0, 0x0002);
    array_->setFirmwareVersion(0, 0xA9F);
    ASSERT_EQ(send(0, buildGetStatus(id(0), packet), packet), 12);
    drainControl(host_->handle(0), parser_, 0);
    EXPECT_EQ(events_.faults, std::vector<uint16_t>{0x0002});
    EXPECT_EQ(events_.firmware, std::vector<uint32_t>{0xA9F});

    // Heater level 0 turns the heater off on the emulator itself, with no status read needed to
    // see it.
    ASSERT_EQ(send(0, buildSetHeater(id(0), 0, 0, 85, packet), packet), 20);
    EXPECT_EQ(array_->heaterState(0), 0u);
}

TEST_F(ControlEndpoint, GainsAreStoredByMask) {
    open(*array::defaultLayoutForMicCount(16));
    std::array<uint8_t, 16> gains{};
    gains.fill(7);
    PacketBuffer packet;
    // Mask 0x0005 has bits 0 and 2 set, so only channels 0 and 2 take gain 7, and channel 1 keeps
    // its zero.
    ASSERT_EQ(send(0, buildSetGain(id(0), 0x0005, gains, packet), packet), 28);
    const auto stored = array_->gains(0);
    EXPECT_EQ(stored[0], 7);
    EXPECT_EQ(stored[1], 0);
    EXPECT_EQ(stored[2], 7);
}

TEST_F(ControlEndpoint, ServesItsRecordWithTheModelsGeometry) {
    // Each built-in layout gets a fresh array and a fresh parser, so no record chunks carry over
    // from the previous layout.
    for (const array::ArrayLayout& layout : array::builtInLayouts()) {
        SCOPED_TRACE(layout.name);
        open(layout);
        ControlDataParser parser(&events_);
        ASSERT_EQ(requestFlashRecord(host_->sender(0), parser), 20);
        drainControl(host_->handle(0), parser, 0);
        ASSERT_TRUE(parser.recordValid());
        std::array<uint8_t, 4096> r{};
        ASSERT_TRUE(parser.copyValidRecord(r));
        EXPECT_EQ(flashRecordSerial(r), 42);
        // The geometry starts at byte 2324: two single bytes, the mic count, a family word (1 only
        // for 64-channel devices), a fixed 0xAE57 word and the array id. Then comes one 12-byte x,
        // y, z float triple per microphone from byte 2336, so mic 2's y sits at 2336 + 24 + 4 =
        // 2364.
        EXPECT_EQ(r[2324], 12);
        EXPECT_EQ(r[2325], 1);
        EXPECT_EQ(readLe16(r.data() + 2326), layout.micCount());
        EXPECT_EQ(readLe16(r.data() + 2328),
                  layout.family == array::DeviceFamily::Channels64 ? 1 : 0);
        EXPECT_EQ(readLe16(r.data() + 2330), 0xAE57);
        EXPECT_EQ(static_cast<int32_t>(readLe32(r.data() + 2332)), layout.micArrayId);
        const auto positions = layout.positions();
        for (size_t i = 0; i < positions.size(); ++i) {
            EXPECT_EQ(readLeFloat(r.data() + 2336 + 12 * i), positions[i].x);
            EXPECT_EQ(readLeFloat(r.data() + 2336 + 12 * i + 4), positions[i].y);
            EXPECT_EQ(readLeFloat(r.data() + 2336 + 12 * i + 8), positions[i].z);
        }
    }
}

TEST_F(ControlEndpoint, RecordFaultsAreRefusedOrHealed) {
    struct Case {
        RecordFaultKind kind;
        bool valid;
    };
    // Shuffled or duplicated chunks still yield a valid record, while an overlong, misplaced or
    // badly checksummed chunk leaves it invalid. Either way the following clean request must
    // validate, so a refused record never blocks the parser.
    for (const Case c :
         {Case{RecordFaultKind::Shuffle, true}, Case{RecordFaultKind::Duplicate, true},
          Case{RecordFaultKind::LongChunk, false}, Case{RecordFaultKind::MisplacedChunk, false},
          Case{RecordFaultKind::BadChecksum, false}}) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        open(*array::defaultLayoutForMicCount(32));
        // Built without events, unlike the fixture's parser.
        ControlDataParser parser;
        array_->injectRecordFault(c.kind);
        requestFlashRecord(host_->sender(0), parser);
        drainControl(host_->handle(0), parser, 0);
        EXPECT_EQ(parser.recordValid(), c.valid);
        // The next request is served cleanly and completes the record.
        requestFlashRecord(host_->sender(0), parser);
        drainControl(host_->handle(0), parser, 0);
        EXPECT_TRUE(parser.recordValid());
    }
}

TEST_F(ControlEndpoint, SavedRecordIsCommittedOnTheLastChunk) {
    open(*array::defaultLayoutForMicCount(64));
    std::array<uint8_t, 4096> record = array_->storedRecord(0);
    // A serial of 777 lets the read-back prove that the saved record, not the old one, is what the
    // device now serves.
    writeLe16(record.data() + kRecordSerialOffset, 777);
    ASSERT_TRUE(saveFlashRecord(host_->sender(0), record));
    EXPECT_EQ(array_->counters().records_committed, 1u);
    ControlDataParser parser(&events_);
    requestFlashRecord(host_->sender(0), parser);
    drainControl(host_->handle(0), parser, 0);
    ASSERT_TRUE(parser.recordValid());
    EXPECT_EQ(events_.records, std::vector<uint16_t>{777});

    // A save that stops half-way leaves the old record in place.
    PacketBuffer packet;
    // After resealing the record with serial 888, only plan chunks 0, 1 and 8 are sent. The device
    // counts one refused record and keeps serving 777.
    const auto plan = flashChunkPlan();
    writeLe16(record.data() + kRecordSerialOffset, 888);
    sealFlashRecord(record);
    for (int k : {0, 1, 8}) {
        send(0, buildFlashChunk(id(0), plan[static_cast<size_t>(k)], record, packet), packet);
    }
    EXPECT_EQ(array_->counters().records_refused, 1u);
    EXPECT_EQ(flashRecordSerial(array_->storedRecord(0)), 777);
}

TEST_F(ControlEndpoint, StatusEveryHalfSecondOfStreamTime) {
    open(*array::defaultLayoutForMicCount(64));
    ASSERT_TRUE(host_->start(48000));
    host_->pump(48000 / 5 + 1); // just over one second of 5-frame blocks
    // Stream time is counted in frames: 9601 blocks of 5 frames pass 48000 frames, and with one
    // status packet each half second that gives exactly 2 control reads.
    EXPECT_EQ(drainControl(host_->handle(0), parser_, 0), 2);
    EXPECT_EQ(parser_.telemetry().count, 2u);
}

} // namespace
} // namespace sonavirex::device
