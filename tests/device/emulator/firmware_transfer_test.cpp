// The firmware transfer against the emulated array's loader: plans as a
// table of images, the loader rebuilding the image byte for byte from the
// XOR-ed wire records, one plan serving two devices, a device lost in the
// middle keeping its old version, and the packets' pacing.

#include "device/emulator/emulated_array.h"
#include "device/protocol/byte_order.h"
#include "device/protocol/command_sender.h"
#include "device/protocol/firmware_plan.h"

#include <algorithm>
#include <random>

#include <gtest/gtest.h>

namespace sonavirex::device {
namespace {

// The version every valid plan is built for and every valid image carries by default.
constexpr uint16_t kVersion = 0xAAF;

// An erased image of `bytes` with both version words and the given runs of
// data (address, length), filled with a seeded pattern that avoids 0xFF.
std::vector<uint8_t> image(size_t bytes, std::vector<std::pair<uint32_t, uint32_t>> runs,
                           uint16_t version = kVersion, uint16_t second = kVersion) {
    // Starts as all 0xFF, the erased value. Data bytes are random() % 255, in 0..254, so a data
    // byte is never 0xFF. The fixed seed 7 makes equal runs give equal bytes.
    std::vector<uint8_t> out(bytes, 0xFF);
    std::mt19937 random(7);
    for (const auto& [at, length] : runs) {
        for (uint32_t i = 0; i < length; ++i) {
            out[at + i] = uint8_t(random() % 255);
        }
    }
    // The version words are written only if the image reaches past the second one; a shorter image
    // keeps them erased.
    if (out.size() >= kFirmwareVersionWordOffset2 + 2) {
        writeLe16(out.data() + kFirmwareVersionWordOffset1, version);
        writeLe16(out.data() + kFirmwareVersionWordOffset2, second);
    }
    return out;
}

constexpr size_t kImageBytes = 0x90000;

TEST(FirmwareTransfer, PlansFollowTheImage) {
    struct Case {
        const char* name;
        std::vector<uint8_t> image;
        std::vector<std::pair<uint32_t, uint32_t>> data; // (address, length) in order
        int erase;
    };
    const std::vector<std::pair<uint32_t, uint32_t>> version_words = {
        {kFirmwareVersionWordOffset1, 8}, {kFirmwareVersionWordOffset2, 8}};
    // Appends the two 8-byte version-word records to a case's own runs. Cases whose runs come
    // after the version words in plan order list every record in full instead.
    const auto with = [&](std::vector<std::pair<uint32_t, uint32_t>> first) {
        first.insert(first.end(), version_words.begin(), version_words.end());
        return first;
    };
    // Data records are multiples of 8 and at most 480 bytes: 1000 becomes 480 + 480 + 40, 13 is
    // rounded up to 16, a run across 0x100000 splits into 16 + 16, and 3 bytes past 0x90000 become
    // one 8-byte record. Erase counts follow 4096-byte steps rounded up: 0x90000 gives 144,
    // 0x90003 gives 145, 0x100100 gives 257.
    const Case cases[] = {
        {"first sector erased", image(kImageBytes, {{4096, 64}}), with({{4096, 64}}), 144},
        {"a long run is cut at 480 bytes", image(kImageBytes, {{0x2000, 1000}}),
         with({{0x2000, 480}, {0x2000 + 480, 480}, {0x2000 + 960, 40}}), 144},
        {"an odd run ends on a whole word", image(kImageBytes, {{0x3000, 13}}),
         with({{0x3000, 16}}), 144},
        {"a run across 1 MiB is cut there",
         image(0x100100, {{0xFFFF0, 32}}),
         {{kFirmwareVersionWordOffset1, 8},
          {kFirmwareVersionWordOffset2, 8},
          {0xFFFF0, 16},
          {0x100000, 16}},
         257},
        {"an image not a multiple of 8 is padded",
         image(kImageBytes + 3, {{kImageBytes, 3}}),
         {{kFirmwareVersionWordOffset1, 8},
          {kFirmwareVersionWordOffset2, 8},
          {uint32_t(kImageBytes), 8}},
         145},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FirmwarePlan plan;
        std::string error;
        ASSERT_TRUE(buildFirmwarePlan(c.image, kVersion, plan, error)) << error;
        EXPECT_EQ(plan.erase_records, c.erase);
        ASSERT_EQ(plan.data_records, int(c.data.size()));
        EXPECT_EQ(plan.records.front().kind, PlanKind::Begin);
        EXPECT_EQ(plan.records.back().kind, PlanKind::End);
        std::vector<std::pair<uint32_t, uint32_t>> got;
        uint32_t code = 0;
        // The summed data lengths must equal code_size, and each must be a multiple of 8.
        for (const FirmwarePlanRecord& r : plan.records) {
            if (r.kind == PlanKind::Data) {
                got.emplace_back(r.address, uint32_t(r.data.size()));
                code += uint32_t(r.data.size());
                EXPECT_EQ(r.data.size() % 8, 0u);
            }
        }
        EXPECT_EQ(got, c.data);
        EXPECT_EQ(plan.code_size, code);
    }
}

TEST(FirmwareTransfer, ImagesThatCannotBeInstalledAreRefused) {
    struct Case {
        const char* name;
        std::vector<uint8_t> image;
        const char* reason_part;
    };
    // Mismatched version words, a version other than kVersion, an image too short to hold its
    // version words and a fully erased image are each refused with an error naming the reason.
    const Case cases[] = {
        {"version words differ", image(kImageBytes, {}, kVersion, kVersion + 1), "differ"},
        {"another version", image(kImageBytes, {}, 0xAB0, 0xAB0), "not the supported"},
        {"too short for its version", image(0x1000, {{0, 64}}), "too short"},
        {"nothing but erased flash", image(kImageBytes, {}, 0xFFFF, 0xFFFF), "not the supported"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FirmwarePlan plan;
        std::string error;
        EXPECT_FALSE(buildFirmwarePlan(c.image, kVersion, plan, error));
        EXPECT_NE(error.find(c.reason_part), std::string::npos) << error;
    }
    FirmwarePlan plan;
    std::string error;
    EXPECT_FALSE(
        buildFirmwarePlan(image(kImageBytes, {}, 0xFFFF, 0xFFFF), std::nullopt, plan, error));
    EXPECT_NE(error.find("no data"), std::string::npos) << error;
}

// An emulated array for the given mic count with every enumerated device opened, each reporting
// the given version until reset.
struct Bus {
    Bus(int mics, uint32_t version) {
        EmulatorConfig config;
        config.layout = array::defaultLayoutForMicCount(mics);
        config.firmware_version = version;
        array = std::make_unique<EmulatedArray>(config);
        for (const UsbDeviceDescriptor& d : array->enumerate()) {
            handles.push_back(array->open(d));
        }
    }
    std::unique_ptr<EmulatedArray> array;
    std::vector<std::unique_ptr<UsbDeviceHandle>> handles;
};

// The loader's whole flash is compared: the image, then 0xFF up to kFlashBytes.
std::vector<uint8_t> erasedFlash(const std::vector<uint8_t>& image) {
    std::vector<uint8_t> flash(FirmwareLoader::kFlashBytes, 0xFF);
    std::copy(image.begin(), image.end(), flash.begin());
    return flash;
}

TEST(FirmwareTransfer, TheLoaderRebuildsTheImageOnEveryDeviceOfOnePlan) {
    // The runs cover a long start, a run one byte over 480, an unaligned start and the image's
    // last 8 bytes, which end exactly at 0x90000.
    const std::vector<uint8_t> source =
        image(kImageBytes, {{0, 3000}, {0x10000, 481}, {0x40007, 9}, {0x8FFF8, 8}});
    FirmwarePlan plan;
    std::string error;
    ASSERT_TRUE(buildFirmwarePlan(source, kVersion, plan, error)) << error;
    Bus bus(32, 0xA00);
    ASSERT_EQ(bus.handles.size(), 2u);
    std::mt19937 random(1);
    // One plan serves both devices, but each device gets records built from a different callback
    // value, so each loader must still rebuild identical flash.
    for (size_t k = 0; k < bus.handles.size(); ++k) {
        SCOPED_TRACE(k);
        CommandSender sender;
        sender.attach(bus.handles[k].get());
        std::vector<int> pauses;
        std::vector<int> progress;
        const std::vector<FirmwareWireRecord> records =
            firmwareWireRecords(plan, [&](uint32_t checksum) { return random() + checksum; });
        ASSERT_TRUE(sendFirmware(
            sender, records, [&](int ms) { pauses.push_back(ms); },
            [&](int percent) { progress.push_back(percent); }));
        EXPECT_EQ(bus.array->firmwareState(int(k)), FirmwareLoader::State::Accepted);
        EXPECT_TRUE(bus.array->firmwareFlash(int(k)) == erasedFlash(source))
            << "the flash is the image, byte for byte";
        // Paced by size: 10 ms at least, 13 ms for a full data packet.
        ASSERT_EQ(pauses.size(), records.size());
        EXPECT_EQ(pauses.front(), 10);
        EXPECT_EQ(*std::max_element(pauses.begin(), pauses.end()), 13);
        EXPECT_EQ(progress.front(), 0);
        EXPECT_EQ(progress.back(), 100);
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
        EXPECT_EQ(std::adjacent_find(progress.begin(), progress.end()), progress.end())
            << "each percentage once";
        EXPECT_EQ(bus.array->firmwareVersion(int(k)), 0xA00u) << "the old one runs until reset";
        // A reset returning 0 switches the device to the new version.
        EXPECT_EQ(bus.handles[k]->reset(), 0);
        EXPECT_EQ(bus.array->firmwareVersion(int(k)), kVersion);
    }
}

TEST(FirmwareTransfer, ADeviceLostMidwayKeepsItsVersion) {
    const std::vector<uint8_t> source = image(kImageBytes, {{0, 20000}});
    FirmwarePlan plan;
    std::string error;
    ASSERT_TRUE(buildFirmwarePlan(source, kVersion, plan, error)) << error;
    Bus bus(64, 0xA00);
    CommandSender sender;
    sender.attach(bus.handles[0].get());
    const std::vector<FirmwareWireRecord> records =
        firmwareWireRecords(plan, [](uint32_t checksum) { return checksum * 2654435761u; });
    int sent = 0;
    EXPECT_FALSE(sendFirmware(
        sender, records,
        [&](int) {
            // The pause callback runs once per record, so unplugging when the count reaches half
            // the records cuts the transfer midway.
            if (++sent == int(records.size()) / 2) {
                bus.array->unplug(0);
            }
        },
        [](int) {}));
    // The replugged device never reached Accepted, so it keeps 0xA00.
    bus.array->replug(0);
    EXPECT_NE(bus.array->firmwareState(0), FirmwareLoader::State::Accepted);
    EXPECT_EQ(bus.array->firmwareVersion(0), 0xA00u);
}

TEST(FirmwareTransfer, AWrongChecksumIsRefusedByTheLoader) {
    const std::vector<uint8_t> source = image(kImageBytes, {{0, 600}});
    FirmwarePlan plan;
    std::string error;
    ASSERT_TRUE(buildFirmwarePlan(source, kVersion, plan, error)) << error;
    std::vector<FirmwareWireRecord> records =
        firmwareWireRecords(plan, [](uint32_t) { return 3u; });
    records[records.size() - 2].bytes.back() ^= 0x01; // one data byte changed on the way
    Bus bus(64, 0xA00);
    CommandSender sender;
    sender.attach(bus.handles[0].get());
    // The transfer itself succeeds, but the loader rejects the image, and a reset leaves the old
    // version running.
    EXPECT_TRUE(sendFirmware(
        sender, records, [](int) {}, [](int) {}));
    EXPECT_EQ(bus.array->firmwareState(0), FirmwareLoader::State::Rejected);
    bus.handles[0]->reset();
    EXPECT_EQ(bus.array->firmwareVersion(0), 0xA00u);
}

} // namespace
} // namespace sonavirex::device
