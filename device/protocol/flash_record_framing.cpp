/*
 * Computes, checks and stamps the framing words of the 4096-byte configuration record, all read
 * and written little-endian at fixed offsets. checkFlashRecord tests size, then magic, then
 * checksum, and reports the first mismatch. sealFlashRecord writes all three, so a later check on
 * the same bytes passes.
 */
#include "device/protocol/flash_record_framing.h"

#include "device/protocol/byte_order.h"

namespace sonavirex::device {

uint32_t flashRecordChecksum(FlashRecordBytes record) {
    uint32_t sum = 0;
    // Word 0 holds the checksum itself, so the sum starts at word 1 (byte 4) and wraps modulo 2^32
    // over the other 1023 words.
    for (int word = 1; word < kFlashRecordWords; ++word) {
        sum += readLe32(record.data() + 4 * word);
    }
    return sum;
}

FlashRecordCheck checkFlashRecord(FlashRecordBytes record) {
    if (readLe32(record.data() + kRecordSizeOffset) != kFlashRecordBytes) {
        return FlashRecordCheck::WrongSize;
    }
    if (readLe32(record.data() + kRecordMagicOffset) != kFlashRecordMagic) {
        return FlashRecordCheck::WrongMagic;
    }
    if (readLe32(record.data() + kRecordChecksumOffset) != flashRecordChecksum(record)) {
        return FlashRecordCheck::WrongChecksum;
    }
    return FlashRecordCheck::Valid;
}

void sealFlashRecord(std::span<uint8_t, kFlashRecordBytes> record) {
    writeLe32(record.data() + kRecordChecksumOffset, 0);
    // Size and magic go in before the sum is taken, because words 1 and 2 are part of it.
    writeLe32(record.data() + kRecordSizeOffset, kFlashRecordBytes);
    writeLe32(record.data() + kRecordMagicOffset, kFlashRecordMagic);
    writeLe32(record.data() + kRecordChecksumOffset, flashRecordChecksum(record));
}

uint16_t flashRecordSerial(FlashRecordBytes record) {
    return readLe16(record.data() + kRecordSerialOffset);
}

uint16_t flashRecordRevision(FlashRecordBytes record) {
    return readLe16(record.data() + kRecordRevisionOffset);
}

} // namespace sonavirex::device
