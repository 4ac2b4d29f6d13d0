#pragma once

// The content of the array's 4096-byte configuration record: serial number,
// controller revision, meteo board, camera modes and the microphone
// geometry, decoded strictly and encoded in the smallest position format
// that holds the microphones (format 12: float x, y, z; format 8: float x, y
// with every z = 0; format 6: int16 x, y, z in 0.1 mm).

#include "array/layouts/array_layouts.h"
#include "device/protocol/protocol_constants.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sonavirex::device {

struct CameraModeEntry {
    uint16_t vendor_id = 0;
    uint16_t product_id = 0;
    uint8_t mirror = 0;
    uint8_t flags = 0; // carried through unchanged
    int16_t width = 0;
    int16_t height = 0;
    int16_t frame_rate = 0;
    int16_t reserved_mode = 0;     // carried through unchanged
    std::array<float, 8> values{}; // reserved, map zoom, grid X/Y, zoom X/Y, offset X/Y

    friend bool operator==(const CameraModeEntry&, const CameraModeEntry&) = default;
};

struct RecordGeometry {
    int format = 12; // 6, 8 or 12
    int32_t mic_array_id = 0;
    bool family64 = false;
    std::vector<array::MicPosition> positions; // metres
};

struct ArrayConfigRecord {
    uint16_t serial_number = 0;
    uint16_t revision = 0;
    uint8_t meteo_board = kMeteoBoardNone;
    std::vector<CameraModeEntry> camera_modes; // at most 32
    std::optional<RecordGeometry> geometry;
};

// Format 6 stores int16 tenths of a millimetre: at most this far from the centre.
inline constexpr double kFormat6LimitM = 3.2767;
inline constexpr int kMaxRecordMics = 256;

// The record's content. Framing is checked first (false: nothing decoded).
// Camera entries that are unused or have a height of 0 are skipped. The
// geometry is taken only when the magic, scale and model identifier say there
// is one, the format is 6, 8 or 12 with its scale (10 for 6, 1 otherwise),
// the count is 2..256 and, when expected_mics > 0, equals it, and every
// coordinate is finite; otherwise it is left out and why is in
// geometry_refusal.
struct DecodedRecord {
    bool framing_valid = false;
    ArrayConfigRecord record;
    std::string geometry_refusal; // empty: taken, or the record has none
};
DecodedRecord decodeArrayConfigRecord(std::span<const uint8_t, kFlashRecordBytes> bytes,
                                      int expected_mics = 0);

// The sealed record. False with the reason when it cannot be stored (more
// than 256 microphones or fewer than 2, a coordinate that is not finite, a
// format 6 coordinate beyond ±3.2767 m, more than 32 camera modes).
bool encodeArrayConfigRecord(const ArrayConfigRecord& record,
                             std::array<uint8_t, kFlashRecordBytes>& out, std::string& error);

// The position format a geometry is stored in.
int positionFormatFor(const std::vector<array::MicPosition>& positions);

// Takes the record's coordinates into current where they differ by 1e-6 m or
// more (format 8 sets z to 0). Returns how many coordinates changed. The
// sizes must agree (else nothing changes).
int applyRecordGeometry(const RecordGeometry& geometry, std::vector<array::MicPosition>& current);

// ".SXFlashConfig" files: exactly the 4096 record bytes. Reading checks the
// size and the framing; false with the reason otherwise.
bool readFlashConfigFile(const std::string& path, std::array<uint8_t, kFlashRecordBytes>& out,
                         std::string& error);
bool writeFlashConfigFile(const std::string& path,
                          std::span<const uint8_t, kFlashRecordBytes> bytes, std::string& error);

} // namespace sonavirex::device
