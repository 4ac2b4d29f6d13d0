// The content of a configuration record (from the array or a
// ".SXFlashConfig" file). The input is sealed first so the content decoder
// is reached; whatever it takes must be storable again and read back the
// same way.
#include "device/protocol/array_config_record.h"
#include "device/protocol/flash_record_framing.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace sonavirex::device;
    std::array<uint8_t, kFlashRecordBytes> record{};
    std::copy_n(data, std::min<size_t>(size, kFlashRecordBytes), record.begin());
    // The first byte picks the expected count (0: any) so the count check is reached.
    const int expected = size > 0 ? data[0] % 4 * 16 : 0;
    decodeArrayConfigRecord(record, expected);
    sealFlashRecord(record);
    const DecodedRecord first = decodeArrayConfigRecord(record, expected);
    if (!first.framing_valid) {
        __builtin_trap();
    }
    if (first.record.camera_modes.size() > 32 ||
        (first.record.geometry && (first.record.geometry->positions.size() < 2 ||
                                   first.record.geometry->positions.size() > 256))) {
        __builtin_trap();
    }
    std::array<uint8_t, kFlashRecordBytes> stored{};
    std::string error;
    if (!encodeArrayConfigRecord(first.record, stored, error)) {
        return 0;
    }
    const DecodedRecord second = decodeArrayConfigRecord(stored, expected);
    if (!second.framing_valid || second.record.serial_number != first.record.serial_number ||
        second.record.camera_modes.size() != first.record.camera_modes.size() ||
        second.record.geometry.has_value() != first.record.geometry.has_value() ||
        (second.record.geometry &&
         second.record.geometry->positions.size() != first.record.geometry->positions.size())) {
        __builtin_trap();
    }
    return 0;
}
