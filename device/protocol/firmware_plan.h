#pragma once

// The firmware transfer: the plan built once from a flash image (begin, one
// erase per 4096-byte sector, data records over the runs of bytes that are
// not 0xFF, end), the wire records it turns into (data XOR-ed with a key of
// the shared table, stream offsets, the byte-sum checksum) and the pacing
// of their packets.

#include "device/protocol/protocol_constants.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sonavirex::device {

class CommandSender;

enum class PlanKind : uint16_t { Begin = 1, Data = 2, Erase = 3, End = 5 };

struct FirmwarePlanRecord {
    PlanKind kind = PlanKind::Begin;
    uint32_t address = 0;      // Data and Erase
    std::vector<uint8_t> data; // Data: a multiple of 8 bytes, at most 480
};

struct FirmwarePlan {
    std::vector<FirmwarePlanRecord> records;
    uint16_t version = 0; // the image's version word
    uint32_t code_size = 0;
    int data_records = 0;
    int erase_records = 0;
};

// The 16-bit version word at offset of the image; nullopt beyond its end.
std::optional<uint16_t> imageVersionWord(std::span<const uint8_t> image, uint32_t offset);

// The plan for an image (padded with 0xFF to a multiple of 8). Fails, with
// the reason, when the two version words differ or are missing, differ from
// required_version (when given), or the image holds no data at all.
bool buildFirmwarePlan(std::span<const uint8_t> image, std::optional<uint16_t> required_version,
                       FirmwarePlan& plan, std::string& error);

struct FirmwareWireRecord {
    uint8_t command = 0; // 4 begin, 5 sector, 6 data, 7 end
    std::vector<uint8_t> bytes;
};

// The records as they go to the device; random(checksum so far) gives each
// data record's word r (its key is entry r AND 7).
std::vector<FirmwareWireRecord>
firmwareWireRecords(const FirmwarePlan& plan, const std::function<uint32_t(uint32_t)>& random);

// The pause after a packet of size bytes (header included), in ms: it paces
// the loader's flash writes (13 ms for a full 504-byte data packet).
int firmwarePacketPauseMs(int size);

// Sends every record through sender (each written twice, as commands are),
// pausing after each packet through pause(ms) and telling progress(percent)
// whenever the percentage changes. False at the first packet not accepted.
bool sendFirmware(CommandSender& sender, const std::vector<FirmwareWireRecord>& records,
                  const std::function<void(int)>& pause, const std::function<void(int)>& progress);

} // namespace sonavirex::device
