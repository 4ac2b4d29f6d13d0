/*
 * Turns a firmware image into the loader's command sequence in three stages. buildFirmwarePlan
 * pads and checks the image, then lists a Begin record, one Erase per sector, Data records for
 * runs of non-erased words, and an End record. firmwareWireRecords serialises that list, keeping a
 * running offset, packet count and byte checksum that the End record carries. sendFirmware frames
 * each wire record into a numbered packet, writes it twice and paces the writes.
 */
#include "device/protocol/firmware_plan.h"

#include "device/protocol/byte_order.h"
#include "device/protocol/command_sender.h"
#include "device/protocol/packet_header.h"
#include "infra/log/diagnostic_log.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sonavirex::device {
namespace {

constexpr uint32_t kWordBytes = 8;
constexpr uint32_t kMegabyte = 1u << 20;
constexpr int kCommandTimeoutMs = 1000;

// All 8 bytes of the word must be 0xFF; any other byte makes it data.
bool erased(const uint8_t* word) {
    return std::all_of(word, word + kWordBytes, [](uint8_t b) { return b == 0xFF; });
}

uint32_t byteSum(const std::vector<uint8_t>& bytes) {
    uint32_t sum = 0;
    for (const uint8_t b : bytes) {
        sum += b;
    }
    return sum;
}

} // namespace

std::optional<uint16_t> imageVersionWord(std::span<const uint8_t> image, uint32_t offset) {
    // Widened to size_t so an offset near the 32-bit limit cannot wrap the bounds check.
    if (size_t(offset) + 2 > image.size()) {
        return std::nullopt;
    }
    return readLe16(image.data() + offset);
}

bool buildFirmwarePlan(std::span<const uint8_t> source, std::optional<uint16_t> required_version,
                       FirmwarePlan& plan, std::string& error) {
    plan = FirmwarePlan{};
    // Whole words: the loader writes 8 bytes at a time, and erased flash reads 0xFF.
    std::vector<uint8_t> image(source.begin(), source.end());
    // Example: a 13-byte image becomes 16 bytes with its last three set to 0xFF, so every word
    // read below is whole.
    image.resize((image.size() + kWordBytes - 1) / kWordBytes * kWordBytes, 0xFF);
    const auto first = imageVersionWord(image, kFirmwareVersionWordOffset1);
    const auto second = imageVersionWord(image, kFirmwareVersionWordOffset2);
    if (!first || !second) {
        error = "the image is too short to carry its version";
        return false;
    }
    if (*first != *second) {
        error = "the image's two version words differ";
        return false;
    }
    if (required_version && *first != *required_version) {
        error = "the image is not the supported version";
        return false;
    }
    plan.version = *first;
    plan.records.push_back({PlanKind::Begin, 0, {}});
    // Erase records cover the padded image from address 0 in sector steps, so an image of two and
    // a half sectors gets three.
    for (uint32_t sector = 0; sector < image.size(); sector += kFirmwareSectorBytes) {
        plan.records.push_back({PlanKind::Erase, sector, {}});
        ++plan.erase_records;
    }
    const auto length = uint32_t(image.size());
    uint32_t at = 0;
    while (at < length) {
        // Erased words are never sent, since the erase already leaves them 0xFF.
        if (erased(&image[at])) {
            at += kWordBytes;
            continue;
        }
        const uint32_t start = at;
        // A data run stops at the first erased word, at the maximum data size or at the next 1 MiB
        // boundary; for example, a run starting at 0xFFFF8 ends at 0x100000 after one word.
        const uint32_t boundary = (start / kMegabyte + 1) * kMegabyte;
        const uint32_t limit =
            std::min({length, start + uint32_t(kFirmwareMaxDataBytes), boundary});
        while (at < limit && !erased(&image[at])) {
            at += kWordBytes;
        }
        FirmwarePlanRecord record{PlanKind::Data, start, {}};
        record.data.assign(image.begin() + start, image.begin() + at);
        plan.code_size += at - start;
        ++plan.data_records;
        plan.records.push_back(std::move(record));
    }
    plan.records.push_back({PlanKind::End, 0, {}});
    log("\nCode size: %i bytes, flash: %i,  erase: %i\n", int(plan.code_size), plan.data_records,
        plan.erase_records);
    // An image of only erased words yields no Data record and is refused.
    if (plan.data_records == 0 || plan.code_size == 0) {
        error = "the image holds no data";
        return false;
    }
    return true;
}

std::vector<FirmwareWireRecord>
firmwareWireRecords(const FirmwarePlan& plan, const std::function<uint32_t(uint32_t)>& random) {
    std::vector<FirmwareWireRecord> out;
    uint32_t checksum = 0;
    uint32_t offset = 0;
    uint16_t packets = 0;
    for (const FirmwarePlanRecord& record : plan.records) {
        FirmwareWireRecord wire;
        switch (record.kind) {
        case PlanKind::Begin:
            wire.command = TRELMORISK60_COMMAND_FW_BEGIN;
            wire.bytes.assign(kFirmwareBeginRecordBytes, 0);
            writeLe16(wire.bytes.data(), 4);
            writeLe16(wire.bytes.data() + 2, kFirmwareBeginRecordBytes);
            writeLe32(wire.bytes.data() + 4, plan.version);
            // Begin sets rather than adds, restarting the checksum, offset and packet count for
            // this plan.
            checksum = byteSum(wire.bytes);
            offset = kFirmwareBeginRecordBytes;
            packets = 0;
            break;
        case PlanKind::Erase:
            wire.command = TRELMORISK60_COMMAND_FW_SECTION;
            wire.bytes.assign(kFirmwareSectionRecordBytes, 0);
            writeLe16(wire.bytes.data(), 5);
            writeLe16(wire.bytes.data() + 2, kFirmwareSectionRecordBytes);
            writeLe32(wire.bytes.data() + 4, record.address);
            // Offset is where this record's bytes start in the stream of all record bytes sent so
            // far, Begin's included.
            writeLe32(wire.bytes.data() + 8, offset);
            checksum += byteSum(wire.bytes);
            offset += kFirmwareSectionRecordBytes;
            ++packets;
            break;
        case PlanKind::Data: {
            const auto n = uint16_t(record.data.size());
            wire.command = TRELMORISK60_COMMAND_FW_DATA;
            wire.bytes.assign(kFirmwareDataHeaderBytes, 0);
            writeLe16(wire.bytes.data(), 6);
            writeLe16(wire.bytes.data() + 2, n);
            writeLe32(wire.bytes.data() + 4, record.address);
            writeLe32(wire.bytes.data() + 8, offset);
            // The random word is requested with the running checksum and written in clear into the
            // header. Its low three bits choose the key that is XORed over the data bytes only.
            const uint32_t r = random(checksum);
            writeLe32(wire.bytes.data() + 12, r);
            wire.bytes.insert(wire.bytes.end(), record.data.begin(), record.data.end());
            // The checksum therefore covers the data record's header and its plain data, not the
            // bytes on the wire.
            checksum += byteSum(wire.bytes); // before the XOR
            const uint8_t key = kFirmwareXorKeys[r & 7];
            for (size_t i = kFirmwareDataHeaderBytes; i < wire.bytes.size(); ++i) {
                wire.bytes[i] ^= key;
            }
            offset += kFirmwareDataHeaderBytes + n;
            ++packets;
            break;
        }
        case PlanKind::End:
            wire.command = TRELMORISK60_COMMAND_FW_END;
            wire.bytes.assign(kFirmwareEndRecordBytes, 0);
            writeLe16(wire.bytes.data(), 7);
            writeLe16(wire.bytes.data() + 2, kFirmwareEndRecordBytes);
            writeLe16(wire.bytes.data() + 4, plan.version);
            // Packets counts Erase and Data records; Begin and End are not included.
            writeLe16(wire.bytes.data() + 6, packets);
            writeLe32(wire.bytes.data() + 8, offset);
            // Offset here excludes the End record itself, while the log line adds its size.
            writeLe32(wire.bytes.data() + 12, checksum);
            log("dwCheckSum32 = %X, PFFRES.dwCheckSum32 = %X Packets = %i, addr_offset = %i\n",
                checksum, checksum, int(packets), int(offset + kFirmwareEndRecordBytes));
            offset += kFirmwareEndRecordBytes;
            break;
        }
        out.push_back(std::move(wire));
    }
    return out;
}

int firmwarePacketPauseMs(int size) {
    // Worked numbers: a 512-byte packet gives floor(12 + 1.5) = 13 ms, and any packet of 405 bytes
    // or fewer gets the 10 ms floor.
    return std::max(10, int(std::floor(size * 0.0234375 + 1.5)));
}

bool sendFirmware(CommandSender& sender, const std::vector<FirmwareWireRecord>& records,
                  const std::function<void(int)>& pause, const std::function<void(int)>& progress) {
    int last_percent = -1;
    // Reports a percentage only when it changes, so the final tell(100) is dropped when the last
    // record already reached 100.
    const auto tell = [&](int percent) {
        if (percent != last_percent) {
            last_percent = percent;
            progress(percent);
        }
    };
    tell(0);
    const size_t count = records.size();
    for (size_t i = 0; i < count; ++i) {
        const FirmwareWireRecord& record = records[i];
        PacketBuffer packet{};
        const auto size = uint16_t(kPacketHeaderBytes + record.bytes.size());
        if (size > packet.size()) {
            return false;
        }
        // Each record takes a fresh packet id. With twice set, both writes carry that same id, and
        // the second write's byte count decides acceptance.
        writePacketHeader(packet.data(), {size, record.command, 0, sender.takePacketId()});
        std::memcpy(packet.data() + kPacketHeaderBytes, record.bytes.data(), record.bytes.size());
        if (!commandAccepted(sender.write(packet, size, kCommandTimeoutMs, true), size)) {
            log("firmware update: packet %i of %i not accepted\n", int(i), int(count));
            return false;
        }
        pause(firmwarePacketPauseMs(size));
        // Example: five records report 0, 25, 50, 75 and 100; a single record goes from 0 straight
        // to 100.
        tell(count > 1 ? int(i * 100 / (count - 1)) : 100);
    }
    tell(100);
    return true;
}

} // namespace sonavirex::device
