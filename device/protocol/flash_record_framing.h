#pragma once

// Framing of the 4096-byte configuration record: size word, magic and the
// checksum (wrap-around sum of the uint32 words 1..1023).

#include "device/protocol/protocol_constants.h"

#include <cstdint>
#include <span>

namespace sonavirex::device {

using FlashRecordBytes = std::span<const uint8_t, kFlashRecordBytes>;

uint32_t flashRecordChecksum(FlashRecordBytes record);

enum class FlashRecordCheck { Valid, WrongSize, WrongMagic, WrongChecksum };
FlashRecordCheck checkFlashRecord(FlashRecordBytes record);

// Writes size, magic and then the checksum, as a save does.
void sealFlashRecord(std::span<uint8_t, kFlashRecordBytes> record);

uint16_t flashRecordSerial(FlashRecordBytes record);
uint16_t flashRecordRevision(FlashRecordBytes record);

} // namespace sonavirex::device
