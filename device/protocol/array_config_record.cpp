/*
 * Converts between the 4096-byte configuration record and ArrayConfigRecord, and moves records to
 * and from files. Decoding checks the framing first, then reads the header fields and camera
 * entries. It takes the geometry only after each validity check passes and logs the reason for any
 * refusal. Encoding zero-fills the buffer, writes the same fields at the same offsets, picks the
 * position format with positionFormatFor and seals the record last. applyRecordGeometry merges
 * decoded positions into a live layout, and the file functions read or write exactly one record.
 */
#include "device/protocol/array_config_record.h"

#include "device/protocol/byte_order.h"
#include "device/protocol/flash_record_framing.h"
#include "infra/log/diagnostic_log.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace sonavirex::device {
namespace {

// Entry fields (64 bytes each).
constexpr int kEntryUsed = 0;
constexpr int kEntryVendor = 2;
constexpr int kEntryProduct = 4;
constexpr int kEntryMirror = 6;
constexpr int kEntryFlags = 7;
constexpr int kEntryWidth = 8;
constexpr int kEntryHeight = 10;
constexpr int kEntryRate = 12;
constexpr int kEntryReserved = 14;
// Eight little-endian floats at bytes 16..47 of each 64-byte entry.
constexpr int kEntryValues = 16;

constexpr double kFormat6UnitsPerMetre = 10000.0; // scale 10 x 1000
// Coordinates closer than this to the current ones are the same.
constexpr double kSamePositionM = 1e-6;

// Decoding divides by scale x 1000, so format 6's scale of 10 gives the same tenths of a
// millimetre the encoder writes.
int scaleFor(int format) {
    return format == 6 ? 10 : 1;
}

// Three int16, two floats, or three floats per microphone. Formats other than 6 and 8 fall through
// to 12, but decoding refuses them before any position is read.
int bytesPerMic(int format) {
    return format == 6 ? 6 : format == 8 ? 8 : 12;
}

// Rounds half up: 1.23456 m gives 12345.6 + 0.5, floored to 12346, and -0.00005 m gives 0.
int16_t toTenthsOfMm(float metres) {
    return static_cast<int16_t>(std::floor(double(metres) * kFormat6UnitsPerMetre + 0.5));
}

// Logs the reason and returns it for DecodedRecord::geometry_refusal.
std::string refuseGeometry(const char* why) {
    log("Configuration record geometry ignored: %s\n", why);
    return why;
}

} // namespace

// Tries the roomiest format first. Three floats are used while 12 bytes per microphone fit in the
// position area. Two floats are used when every z is exactly zero and 8 bytes each fit. Otherwise
// the result is int16 triples. Format 6 gets no size check here; encodeArrayConfigRecord bounds
// the count itself.
int positionFormatFor(const std::vector<array::MicPosition>& positions) {
    const size_t count = positions.size();
    if (count <= size_t(kRecordPositionsBytes / 12)) {
        return 12;
    }
    bool planar = true;
    for (const array::MicPosition& p : positions) {
        planar = planar && p.z == 0.0f;
    }
    return planar && count <= size_t(kRecordPositionsBytes / 8) ? 8 : 6;
}

DecodedRecord decodeArrayConfigRecord(std::span<const uint8_t, kFlashRecordBytes> bytes,
                                      int expected_mics) {
    DecodedRecord out;
    // Bad framing returns framing_valid false with an empty record; nothing is read from the
    // bytes.
    if (checkFlashRecord(bytes) != FlashRecordCheck::Valid) {
        return out;
    }
    out.framing_valid = true;
    const uint8_t* r = bytes.data();
    ArrayConfigRecord& record = out.record;
    record.serial_number = readLe16(r + kRecordSerialOffset);
    record.revision = readLe16(r + kRecordRevisionOffset);
    record.meteo_board = r[kRecordMeteoBoardOffset];
    for (int i = 0; i < kRecordCameraModeCount; ++i) {
        const uint8_t* e = r + kRecordCameraModesOffset + i * kRecordCameraModeBytes;
        CameraModeEntry entry;
        entry.vendor_id = readLe16(e + kEntryVendor);
        entry.product_id = readLe16(e + kEntryProduct);
        entry.mirror = e[kEntryMirror];
        entry.flags = e[kEntryFlags];
        entry.width = static_cast<int16_t>(readLe16(e + kEntryWidth));
        entry.height = static_cast<int16_t>(readLe16(e + kEntryHeight));
        entry.frame_rate = static_cast<int16_t>(readLe16(e + kEntryRate));
        entry.reserved_mode = static_cast<int16_t>(readLe16(e + kEntryReserved));
        for (size_t v = 0; v < entry.values.size(); ++v) {
            entry.values[v] = readLeFloat(e + kEntryValues + 4 * int(v));
        }
        // A height of 0 would make the aspect ratio a division by zero.
        if (readLe16(e + kEntryUsed) == 0 || entry.height == 0) {
            continue;
        }
        // Kept entries are packed in order, so their original slots are lost: encoding writes them
        // back from slot 0 onward.
        record.camera_modes.push_back(entry);
    }

    const int format = r[kRecordPositionFormatOffset];
    const int scale = r[kRecordPositionScaleOffset];
    const int count = readLe16(r + kRecordMicCountOffset);
    const auto model = static_cast<int32_t>(readLe32(r + kRecordArrayIdOffset));
    // A missing magic, a zero scale or a zero model means the record carries no geometry. That is
    // not a refusal: geometry_refusal stays empty and nothing is logged.
    if (readLe16(r + kRecordGeometryMagicOffset) != kGeometryMagic || scale == 0 || model == 0) {
        return out; // no geometry: the calibration alone
    }
    if (format != 6 && format != 8 && format != 12) {
        out.geometry_refusal = refuseGeometry("unknown position format");
        return out;
    }
    if (scale != scaleFor(format)) {
        out.geometry_refusal = refuseGeometry("scale does not belong to the format");
        return out;
    }
    // The microphones must fit the position area at their format's size. The count is a 16-bit
    // value, so the product cannot overflow.
    if (count < 2 || count * bytesPerMic(format) > kRecordPositionsBytes) {
        out.geometry_refusal = refuseGeometry("microphone count out of range");
        return out;
    }
    // An expected_mics of 0 or less skips this check.
    if (expected_mics > 0 && count != expected_mics) {
        out.geometry_refusal = refuseGeometry("microphone count differs from the channels");
        return out;
    }
    RecordGeometry geometry;
    geometry.format = format;
    geometry.mic_array_id = model;
    // Only a family word of exactly 1 sets family64.
    geometry.family64 = readLe16(r + kRecordFamilyOffset) == 1;
    geometry.positions.resize(size_t(count));
    for (int i = 0; i < count; ++i) {
        const uint8_t* p = r + kRecordPositionsOffset + i * bytesPerMic(format);
        array::MicPosition& m = geometry.positions[size_t(i)];
        if (format == 6) {
            // With scale 10, a stored 12346 becomes 1.2346 m and -32768 becomes -3.2768 m.
            m.x = float(static_cast<int16_t>(readLe16(p)) / (scale * 1000.0));
            m.y = float(static_cast<int16_t>(readLe16(p + 2)) / (scale * 1000.0));
            m.z = float(static_cast<int16_t>(readLe16(p + 4)) / (scale * 1000.0));
        } else {
            m.x = readLeFloat(p);
            m.y = readLeFloat(p + 4);
            // Format 8 stores no z, so every z is 0.
            m.z = format == 12 ? readLeFloat(p + 8) : 0.0f;
        }
        // int16 coordinates are always finite, so this check matters for the float formats. A
        // refusal here discards the positions read so far, because geometry is assigned only at
        // the end. The header fields and camera modes already decoded are kept.
        if (!std::isfinite(m.x) || !std::isfinite(m.y) || !std::isfinite(m.z)) {
            out.geometry_refusal = refuseGeometry("a coordinate is not a number");
            return out;
        }
    }
    record.geometry = std::move(geometry);
    return out;
}

bool encodeArrayConfigRecord(const ArrayConfigRecord& record,
                             std::array<uint8_t, kFlashRecordBytes>& out, std::string& error) {
    // Zero-fill makes unused camera slots read as unused. With no geometry, it leaves the geometry
    // magic unset, so decoding sees none. On any false return, out is left partly written and
    // unsealed.
    out.fill(0);
    uint8_t* r = out.data();
    writeLe16(r + kRecordSerialOffset, record.serial_number);
    writeLe16(r + kRecordRevisionOffset, record.revision);
    r[kRecordMeteoBoardOffset] = record.meteo_board;
    if (record.camera_modes.size() > size_t(kRecordCameraModeCount)) {
        error = "more than 32 camera modes";
        return false;
    }
    for (size_t i = 0; i < record.camera_modes.size(); ++i) {
        const CameraModeEntry& entry = record.camera_modes[i];
        uint8_t* e = r + kRecordCameraModesOffset + int(i) * kRecordCameraModeBytes;
        writeLe16(e + kEntryUsed, 1);
        writeLe16(e + kEntryVendor, entry.vendor_id);
        writeLe16(e + kEntryProduct, entry.product_id);
        e[kEntryMirror] = entry.mirror;
        e[kEntryFlags] = entry.flags;
        writeLe16(e + kEntryWidth, static_cast<uint16_t>(entry.width));
        writeLe16(e + kEntryHeight, static_cast<uint16_t>(entry.height));
        writeLe16(e + kEntryRate, static_cast<uint16_t>(entry.frame_rate));
        writeLe16(e + kEntryReserved, static_cast<uint16_t>(entry.reserved_mode));
        for (size_t v = 0; v < entry.values.size(); ++v) {
            writeLeFloat(e + kEntryValues + 4 * int(v), entry.values[v]);
        }
    }
    if (record.geometry) {
        const RecordGeometry& g = *record.geometry;
        const int count = int(g.positions.size());
        // Checked before the format is chosen, since positionFormatFor does not bound the count.
        if (count < 2 || count > kMaxRecordMics) {
            error = "a geometry of " + std::to_string(count) + " microphones cannot be stored";
            return false;
        }
        const int format = positionFormatFor(g.positions);
        for (int i = 0; i < count; ++i) {
            const array::MicPosition& m = g.positions[size_t(i)];
            if (!std::isfinite(m.x) || !std::isfinite(m.y) || !std::isfinite(m.z)) {
                error =
                    "microphone " + std::to_string(i + 1) + " has a coordinate that is no number";
                return false;
            }
            uint8_t* p = r + kRecordPositionsOffset + i * bytesPerMic(format);
            if (format == 6) {
                // The limit keeps rounding inside int16: 3.2767 m gives 32767.0 + 0.5, floored to
                // 32767, and -3.2767 m gives -32767.
                if (std::fabs(m.x) > kFormat6LimitM || std::fabs(m.y) > kFormat6LimitM ||
                    std::fabs(m.z) > kFormat6LimitM) {
                    error = "microphone " + std::to_string(i + 1) +
                            " lies beyond 3.27 m, which the record cannot hold for " +
                            std::to_string(count) + " microphones";
                    return false;
                }
                writeLe16(p, static_cast<uint16_t>(toTenthsOfMm(m.x)));
                writeLe16(p + 2, static_cast<uint16_t>(toTenthsOfMm(m.y)));
                writeLe16(p + 4, static_cast<uint16_t>(toTenthsOfMm(m.z)));
            } else {
                writeLeFloat(p, m.x);
                writeLeFloat(p + 4, m.y);
                if (format == 12) {
                    writeLeFloat(p + 8, m.z);
                }
            }
        }
        // These header fields are written only after every position is stored, so a refusal leaves
        // no geometry header.
        r[kRecordPositionFormatOffset] = static_cast<uint8_t>(format);
        r[kRecordPositionScaleOffset] = static_cast<uint8_t>(scaleFor(format));
        writeLe16(r + kRecordMicCountOffset, static_cast<uint16_t>(count));
        writeLe16(r + kRecordFamilyOffset, g.family64 ? 1 : 0);
        writeLe16(r + kRecordGeometryMagicOffset, kGeometryMagic);
        writeLe32(r + kRecordArrayIdOffset, static_cast<uint32_t>(g.mic_array_id));
    }
    // Sealed last, so the framing that checkFlashRecord verifies covers the finished content.
    sealFlashRecord(out);
    return true;
}

// Compares in double and counts each changed coordinate, up to three per microphone. For example,
// current (0.1, 0.2, 0.3) against a record of (0.1, 0.2000005, 0.35) changes only z, since y
// differs by 5e-7, so it returns 1.
int applyRecordGeometry(const RecordGeometry& geometry, std::vector<array::MicPosition>& current) {
    if (geometry.positions.size() != current.size()) {
        return 0;
    }
    int changed = 0;
    const auto take = [&](float from, float& into) {
        if (std::fabs(double(from) - double(into)) >= kSamePositionM) {
            into = from;
            ++changed;
        }
    };
    for (size_t i = 0; i < current.size(); ++i) {
        take(geometry.positions[i].x, current[i].x);
        take(geometry.positions[i].y, current[i].y);
        take(geometry.format == 8 ? 0.0f : geometry.positions[i].z, current[i].z);
    }
    return changed;
}

bool readFlashConfigFile(const std::string& path, std::array<uint8_t, kFlashRecordBytes>& out,
                         std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    // One byte more than a record tells a longer file.
    std::vector<char> bytes(size_t(kFlashRecordBytes) + 1);
    in.read(bytes.data(), std::streamsize(bytes.size()));
    const auto got = size_t(in.gcount());
    // The file must be exactly 4096 bytes. A longer file reads 4097 and is reported as "4097+
    // bytes"; an empty one is reported as 0.
    if (got != size_t(kFlashRecordBytes)) {
        error = path + " is not a configuration record (" + std::to_string(got) +
                (got > size_t(kFlashRecordBytes) ? "+" : "") + " bytes, not 4096)";
        return false;
    }
    // out holds the file's bytes even when the framing check below fails.
    std::copy(bytes.begin(), bytes.begin() + kFlashRecordBytes, out.begin());
    switch (checkFlashRecord(out)) {
    case FlashRecordCheck::Valid:
        return true;
    case FlashRecordCheck::WrongSize:
        error = path + ": the record's size word is wrong";
        return false;
    case FlashRecordCheck::WrongMagic:
        error = path + ": the record's magic is wrong";
        return false;
    case FlashRecordCheck::WrongChecksum:
        error = path + ": the record's checksum is wrong";
        return false;
    }
    // Reached only for a check result outside the listed values.
    return false;
}

bool writeFlashConfigFile(const std::string& path,
                          std::span<const uint8_t, kFlashRecordBytes> bytes, std::string& error) {
    // The record is written to a sibling file and renamed over path only after the write and flush
    // succeed, so a failed write leaves any existing path untouched. The partial file is removed
    // on every failure.
    const std::string partial = path + ".new";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        out.flush();
        if (!out) {
            error = "cannot write " + partial;
            std::remove(partial.c_str());
            return false;
        }
    }
    if (std::rename(partial.c_str(), path.c_str()) != 0) {
        error = "cannot write " + path;
        std::remove(partial.c_str());
        return false;
    }
    return true;
}

} // namespace sonavirex::device
