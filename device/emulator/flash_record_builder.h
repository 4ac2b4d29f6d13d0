#pragma once

// The configuration record an emulated array keeps in its flash: serial
// number, controller revision, meteo board and the microphone geometry of its
// model (format 12: x, y, z as floats), framed with size, magic and checksum.

#include "array/layouts/array_layouts.h"
#include "device/protocol/protocol_constants.h"

#include <array>
#include <cstdint>

namespace sonavirex::device {

using EmulatedFlashRecord = std::array<uint8_t, kFlashRecordBytes>;

EmulatedFlashRecord buildEmulatedFlashRecord(const array::ArrayLayout& layout,
                                             uint16_t serial_number, uint16_t revision,
                                             uint8_t meteo_board);

// The device's own framing check, applied before it commits a written record.
bool emulatedRecordFramingValid(const EmulatedFlashRecord& record);

} // namespace sonavirex::device
