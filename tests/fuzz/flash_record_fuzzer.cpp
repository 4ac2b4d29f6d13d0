// Configuration-record chunks from the device, in any order, size and
// content: a record is only ever valid with its framing intact, and the
// parser never reads or writes outside its buffers.
#include "device/protocol/byte_order.h"
#include "device/protocol/control_data_parser.h"
#include "device/protocol/flash_record_framing.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace sonavirex::device;
    ControlDataParser parser;
    // The input is a series of reads: a 2-byte length, then that many bytes.
    size_t at = 0;
    while (at + 2 <= size) {
        const size_t length = std::min<size_t>(readLe16(data + at) % 1100, size - at - 2);
        parser.parse(0, std::span<const uint8_t>(data + at + 2, length));
        at += 2 + length;
    }
    std::array<uint8_t, kFlashRecordBytes> record{};
    if (parser.copyValidRecord(record) && checkFlashRecord(record) != FlashRecordCheck::Valid) {
        __builtin_trap();
    }
    if (size >= kFlashRecordBytes) {
        std::copy_n(data, kFlashRecordBytes, record.begin());
        const FlashRecordCheck check = checkFlashRecord(record);
        sealFlashRecord(record);
        if (checkFlashRecord(record) != FlashRecordCheck::Valid) {
            __builtin_trap();
        }
        (void)check;
    }
    return 0;
}
