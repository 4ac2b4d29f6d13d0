/*
 * Checks and applies a stream of firmware records: begin erases a fresh flash image to 0xFF and
 * starts a running checksum and stream offset, section erases one aligned sector, data un-XORs its
 * payload into flash, and end compares the count, offset, checksum and the image's version words.
 * Each record after begin must carry a stream offset equal to the bytes of all records before it,
 * so a lost, repeated or reordered record is rejected. After a rejection or acceptance, section,
 * data and end do nothing until the next begin.
 */
#include "device/emulator/firmware_loader.h"

#include "device/emulator/wire_writer.h"
#include "device/protocol/protocol_constants.h"
#include "infra/log/diagnostic_log.h"

#include <algorithm>

namespace sonavirex::device {

using namespace emulator_wire;

// A plain byte sum that wraps modulo 2^32; n of zero or less gives 0.
uint32_t FirmwareLoader::byteSum(const uint8_t* p, int n) const {
    uint32_t sum = 0;
    for (int i = 0; i < n; ++i) {
        sum += p[i];
    }
    return sum;
}

// Only the first reason is stored and logged while the state stays Rejected.
void FirmwareLoader::reject(const char* why) {
    if (state_ != State::Rejected) {
        rejection_ = why;
        log("Emulated array: firmware transfer rejected (%s)\n", why);
    }
    state_ = State::Rejected;
}

// A begin always restarts, even mid-transfer or after an accepted transfer; a bad begin record
// leaves the state Rejected and the previous flash untouched.
void FirmwareLoader::begin(const uint8_t* r, int length) {
    state_ = State::Receiving;
    rejection_.clear();
    if (length != kFirmwareBeginRecordBytes || get16(r) != 4 ||
        get16(r + 2) != kFirmwareBeginRecordBytes) {
        reject("begin record");
        return;
    }
    // Every byte no data record writes reads back as 0xFF.
    flash_.assign(kFlashBytes, 0xFF);
    version_ = get32(r + 4);
    // The checksum and stream offset both start with the begin record itself, but records_ does
    // not count it.
    checksum_ = byteSum(r, length);
    stream_offset_ = kFirmwareBeginRecordBytes;
    records_ = 0;
    data_bytes_ = 0;
}

void FirmwareLoader::section(const uint8_t* r, int length) {
    if (state_ != State::Receiving) {
        return;
    }
    const uint32_t address = get32(r + 4);
    // A sector record must be sector-aligned, inside the flash and carry the running stream
    // offset.
    if (length != kFirmwareSectionRecordBytes || get16(r) != 5 ||
        get16(r + 2) != kFirmwareSectionRecordBytes || address % kFirmwareSectorBytes != 0 ||
        address >= kFlashBytes || get32(r + 8) != stream_offset_) {
        reject("sector record");
        return;
    }
    std::fill_n(flash_.begin() + address, kFirmwareSectorBytes, 0xFF);
    checksum_ += byteSum(r, length);
    stream_offset_ += kFirmwareSectionRecordBytes;
    ++records_;
}

void FirmwareLoader::data(const uint8_t* r, int length) {
    if (state_ != State::Receiving) {
        return;
    }
    // Size and address are read only when the record reaches them; shorter records fail the length
    // check below anyway.
    const uint32_t n = length >= 4 ? get16(r + 2) : 0;
    const uint32_t address = length >= 8 ? get32(r + 4) : 0;
    // The address test is written as address > kFlashBytes - n so address + n is never formed;
    // with n = 8, address kFlashBytes - 8 passes and kFlashBytes - 7 is refused.
    if (length < kFirmwareDataHeaderBytes || get16(r) != 6 || n % 8 != 0 ||
        n > static_cast<uint32_t>(kFirmwareMaxDataBytes) ||
        static_cast<uint32_t>(length) != kFirmwareDataHeaderBytes + n ||
        address > kFlashBytes - n || get32(r + 8) != stream_offset_) {
        reject("data record");
        return;
    }
    // The low three bits of the word at offset 12 pick one of eight keys for the whole payload.
    const uint8_t key = kFirmwareXorKeys[get32(r + 12) & 7];
    // The checksum covers the header as sent but the payload after un-XOR, so the sender must sum
    // plain image bytes.
    checksum_ += byteSum(r, kFirmwareDataHeaderBytes);
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t plain = r[kFirmwareDataHeaderBytes + i] ^ key;
        flash_[address + i] = plain;
        checksum_ += plain;
    }
    stream_offset_ += kFirmwareDataHeaderBytes + n;
    data_bytes_ += n;
    ++records_;
}

void FirmwareLoader::end(const uint8_t* r, int length) {
    if (state_ != State::Receiving) {
        return;
    }
    if (length != kFirmwareEndRecordBytes || get16(r) != 7 ||
        get16(r + 2) != kFirmwareEndRecordBytes) {
        reject("end record");
        return;
    }
    // Only the low 16 bits of the version and of the section-plus-data record count are compared.
    if (get16(r + 4) != (version_ & 0xFFFF) || get16(r + 6) != (records_ & 0xFFFF) ||
        get32(r + 8) != stream_offset_) {
        reject("record count or stream offset");
        return;
    }
    // The end record's own bytes are not part of the checksum.
    if (get32(r + 12) != checksum_) {
        reject("checksum");
        return;
    }
    // Checked on the finished image, so the last data record covering either version word decides.
    if (get16(flash_.data() + kFirmwareVersionWordOffset1) != (version_ & 0xFFFF) ||
        get16(flash_.data() + kFirmwareVersionWordOffset2) != (version_ & 0xFFFF)) {
        reject("image version words");
        return;
    }
    state_ = State::Accepted;
    // Kept across later transfers, including rejected ones, since begin does not clear it.
    accepted_version_ = version_;
    log("Emulated array: firmware %X accepted, %u bytes\n", version_, data_bytes_);
}

} // namespace sonavirex::device
