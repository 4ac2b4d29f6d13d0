/*
 * Builds the fixed-size configuration record and checks its framing. The record starts zeroed,
 * gets its header and geometry fields, then one 12-byte entry per microphone holding the bit
 * patterns of its x, y and z floats. The checksum, a wrapping sum of every 32-bit word from byte 4
 * on, is written last; emulatedRecordFramingValid recomputes that same sum and also checks size
 * and magic.
 */
#include "device/emulator/flash_record_builder.h"

#include "device/emulator/wire_writer.h"

#include <cstring>

namespace sonavirex::device {

using namespace emulator_wire;

namespace {

// Skips the first word and wraps modulo 2^32.
uint32_t sumOfWordsFromOne(const EmulatedFlashRecord& r) {
    uint32_t sum = 0;
    for (size_t at = 4; at < r.size(); at += 4) {
        sum += get32(r.data() + at);
    }
    return sum;
}

// memcpy moves the float's bits into an integer without type punning; put32 then writes them like
// any other word.
void putFloat(uint8_t* p, float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    put32(p, bits);
}

} // namespace

EmulatedFlashRecord buildEmulatedFlashRecord(const array::ArrayLayout& layout,
                                             uint16_t serial_number, uint16_t revision,
                                             uint8_t meteo_board) {
    // Zero-initialised, so unused fields and position slots read 0 and the checksum field is 0
    // while the sum is taken.
    EmulatedFlashRecord r{};
    put32(r.data() + kRecordSizeOffset, kFlashRecordBytes);
    put32(r.data() + kRecordMagicOffset, kFlashRecordMagic);
    put16(r.data() + kRecordSerialOffset, serial_number);
    put16(r.data() + kRecordRevisionOffset, revision);
    r[kRecordMeteoBoardOffset] = meteo_board;

    const auto positions = layout.positions();
    // Microphones beyond the room in the positions area are left out, and the stored count is the
    // capped one.
    const size_t count = std::min<size_t>(positions.size(), kRecordPositionsBytes / 12);
    r[kRecordPositionFormatOffset] = 12;
    r[kRecordPositionScaleOffset] = 1;
    put16(r.data() + kRecordMicCountOffset, static_cast<uint32_t>(count));
    // 1 only for the 64-channel family, 0 for every other.
    put16(r.data() + kRecordFamilyOffset, layout.family == array::DeviceFamily::Channels64 ? 1 : 0);
    put16(r.data() + kRecordGeometryMagicOffset, kGeometryMagic);
    put32(r.data() + kRecordArrayIdOffset, static_cast<uint32_t>(layout.micArrayId));
    for (size_t i = 0; i < count; ++i) {
        uint8_t* at = r.data() + kRecordPositionsOffset + 12 * i;
        putFloat(at, positions[i].x);
        putFloat(at + 4, positions[i].y);
        putFloat(at + 8, positions[i].z);
    }
    // Last, so the sum covers every field written above.
    put32(r.data() + kRecordChecksumOffset, sumOfWordsFromOne(r));
    return r;
}

bool emulatedRecordFramingValid(const EmulatedFlashRecord& r) {
    return get32(r.data() + kRecordSizeOffset) == kFlashRecordBytes &&
           get32(r.data() + kRecordMagicOffset) == kFlashRecordMagic &&
           get32(r.data() + kRecordChecksumOffset) == sumOfWordsFromOne(r);
}

} // namespace sonavirex::device
