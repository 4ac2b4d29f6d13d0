/*
 * Tests the binary record header and the checks around it: the CRC-16/ARC routine, the header
 * encoder and decoder against a fixed byte image, the reader's refusal of headers and streams it
 * cannot play, and installRecordHeader. A header image is encoded from RecordHeaderInfo and
 * checksummed, then read back by CAudioRecordReader::open. open either installs the header into
 * the caller's RecordSettings, or leaves them unchanged and sets an error code. goldenInfo and
 * fixture::headerFor supply valid headers, and each case alters them in one field.
 */
#include "storage/record/audio_record_reader.h"
#include "storage/record/crc16_arc.h"
#include "storage/record/record_errors.h"
#include "storage/record/record_header.h"
#include "storage/record/record_installation.h"
#include "storage/support/wire_stream.h"
#include "support/temp_folder.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace sonavirex::storage {
namespace {

// Turns pairs of hex digits into bytes; a trailing odd digit is ignored.
std::vector<uint8_t> fromHex(const std::string& hex) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// A valid 8-microphone header. Microphone i gets number i+1 and x = 0.125 * i, so the last one
// decodes to x = 0.875.
RecordHeaderInfo goldenInfo() {
    RecordHeaderInfo info;
    info.programVersion = "1.2.3.4";
    info.startStamp = 0x0102030405060708;
    info.micArrayId = 17283901;
    info.channels = 8;
    info.sampleRate = 48000;
    // 24 bytes per frame: 8 channels of 3 bytes each.
    info.frameSize = 24;
    info.soundSpeed = 343.0f;
    info.baseDistance = 2.0f;
    info.temperature = 21.5f;
    info.pressure = 101.25f;
    info.humidity = 45.0f;
    info.meteoFlags = 3;
    for (uint32_t i = 0; i < 8; ++i) {
        info.mics.push_back({i + 1, 0.125f * i, -0.25f * i, 0.5f});
    }
    return info;
}

// 0xBB3D is the standard CRC-16/ARC check value for these nine ASCII digits. The 0 for no data
// shows that the register starts at zero.
TEST(Crc16Arc, CheckValue) {
    const char* text = "123456789";
    EXPECT_EQ(crc16Arc(reinterpret_cast<const uint8_t*>(text), 9), 0xBB3D);
    EXPECT_EQ(crc16Arc(nullptr, 0), 0);
}

// Compares the table-driven routine with a bit-by-bit reference over pseudo-random bytes. The
// lengths cover one byte, two bytes, a short run and more than a kilobyte.
TEST(Crc16Arc, TableMatchesTheBitwiseDefinition) {
    std::vector<uint8_t> bytes(1031);
    uint32_t state = 12345;
    for (uint8_t& b : bytes) {
        // A linear congruential generator with a fixed seed, so the data is the same on every run;
        // the top byte of the state is used.
        state = state * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(state >> 24);
    }
    for (size_t length : {size_t{1}, size_t{2}, size_t{255}, bytes.size()}) {
        uint16_t crc = 0;
        for (size_t i = 0; i < length; ++i) {
            crc ^= bytes[i];
            for (int bit = 0; bit < 8; ++bit) {
                // Reflected form: shift right, and XOR with 0xA001 when the bit shifted out was 1.
                crc = (crc & 1u) != 0 ? static_cast<uint16_t>((crc >> 1) ^ 0xA001u)
                                      : static_cast<uint16_t>(crc >> 1);
            }
        }
        EXPECT_EQ(crc16Arc(bytes.data(), length), crc) << length << " bytes";
    }
}

// The first 268 bytes must equal the reference image. The rest of the header is zero, apart from
// the 4-byte checksum at offset 4236, which must read 0x2510. Decoding returns the fields and the
// stored checksum, and recordHeaderProblem finds nothing to object to.
TEST(RecordHeader, GoldenBytes) {
    // Laid out and checksummed independently of this code.
    const std::vector<uint8_t> golden =
        fromHex("002000000100000000000000312e322e332e3400000000000000000000000000"
                "0000000000000000000000000000000000000000000000000000000000000000"
                "0000000000000000000000008c10000000000000000000000807060504030201"
                "3dbb07010800000080bb000018000000180000000080ab43000000400000ac41"
                "0080ca4200003442030000000100000000000000000000800000003f02000000"
                "0000003e000080be0000003f030000000000803e000000bf0000003f04000000"
                "0000c03e000040bf0000003f050000000000003f000080bf0000003f06000000"
                "0000203f0000a0bf0000003f070000000000403f0000c0bf0000003f08000000"
                "0000603f0000e0bf0000003f");
    const RecordHeaderBytes image = encodeRecordHeader(goldenInfo());
    ASSERT_EQ(golden.size(), 268u);
    EXPECT_TRUE(std::equal(golden.begin(), golden.end(), image.begin()));
    // memcpy reads the four checksum bytes without needing an aligned access.
    uint32_t checksum;
    std::memcpy(&checksum, image.data() + 4236, 4);
    EXPECT_EQ(checksum, 0x2510u);
    for (size_t i = 268; i < image.size(); ++i) {
        if (i < 4236 || i >= 4240) {
            ASSERT_EQ(image[i], 0) << "byte " << i;
        }
    }
    EXPECT_EQ(recordHeaderChecksum(image.data()), 0x2510);

    const RecordHeaderInfo back = decodeRecordHeader(image.data());
    EXPECT_EQ(back.programVersion, "1.2.3.4");
    EXPECT_EQ(back.startStamp, 0x0102030405060708u);
    EXPECT_EQ(back.mics.size(), 8u);
    EXPECT_EQ(back.mics[7].x, 0.875f);
    EXPECT_EQ(back.checksum, 0x2510u);
    EXPECT_EQ(recordHeaderProblem(back), nullptr);
}

// The version text sits at offset 12 as a null-terminated string, and an empty one is stored as
// 1.0.0.0.
TEST(RecordHeader, EmptyVersionTextFallsBack) {
    RecordHeaderInfo info = goldenInfo();
    info.programVersion.clear();
    const RecordHeaderBytes image = encodeRecordHeader(info);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.data() + 12)), "1.0.0.0");
}

// A header followed by audio_bytes of silence.
void writeRecordFile(const std::string& path, const RecordHeaderInfo& info, size_t audio_bytes) {
    const RecordHeaderBytes image = encodeRecordHeader(info);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.data()), image.size());
    // Only the count of these zero bytes matters to the cases below.
    const std::vector<char> zeros(audio_bytes, 0);
    out.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
}

// Each case breaks one rule in an otherwise valid KV16.A header. open must fail with
// kRecordHeaderInvalid and stay closed. It must also leave the settings' 96000 rate and 7 m base
// distance as they were, so nothing is half-installed.
TEST(RecordHeader, RefusedHeadersLeaveTheSettingsAlone) {
    using fixture::headerFor;
    using fixture::layoutNamed;
    struct Case {
        const char* what;
        std::function<void(RecordHeaderInfo&)> change;
    };
    // For KV16.A the frame size is 16 × 3 = 48, so 47 and 0 disagree with the channel count. The
    // 4- and 12-channel cases keep the frame size and microphone list consistent, so the channel
    // count itself is refused.
    const std::vector<Case> cases = {
        {"version 2", [](RecordHeaderInfo& h) { h.version = 2; }},
        {"header size", [](RecordHeaderInfo& h) { h.headerSize = 4096; }},
        {"information size", [](RecordHeaderInfo& h) { h.infoSize = 4235; }},
        {"rate 5999", [](RecordHeaderInfo& h) { h.sampleRate = 5999; }},
        {"rate 44100", [](RecordHeaderInfo& h) { h.sampleRate = 44100; }},
        {"16 bits", [](RecordHeaderInfo& h) { h.bitsPerSample = 16; }},
        {"frame size", [](RecordHeaderInfo& h) { h.frameSize = 47; }},
        {"frame size 0", [](RecordHeaderInfo& h) { h.frameSize = 0; }},
        {"4 channels",
         [](RecordHeaderInfo& h) {
             h.channels = 4;
             h.frameSize = 12;
             h.mics.resize(4);
         }},
        {"12 channels in groups of 8",
         [](RecordHeaderInfo& h) {
             h.channels = 12;
             h.frameSize = 36;
             h.mics.resize(12);
         }},
        {"16 channels in groups of 32", [](RecordHeaderInfo& h) { h.packing = 1; }},
        {"base distance 0", [](RecordHeaderInfo& h) { h.baseDistance = 0.0f; }},
        {"base distance 20000", [](RecordHeaderInfo& h) { h.baseDistance = 20000.0f; }},
        {"base distance NaN", [](RecordHeaderInfo& h) { h.baseDistance = NAN; }},
        {"microphone number 0", [](RecordHeaderInfo& h) { h.mics[3].number = 0; }},
        {"microphone number 17", [](RecordHeaderInfo& h) { h.mics[3].number = 17; }},
        {"microphone number twice", [](RecordHeaderInfo& h) { h.mics[3].number = 1; }},
        {"position NaN", [](RecordHeaderInfo& h) { h.mics[5].y = NAN; }},
        {"two microphones in one place", [](RecordHeaderInfo& h) { h.mics[1] = h.mics[0]; }},
        {"11 m apart",
         [](RecordHeaderInfo& h) {
             // Puts two microphones 11 m apart, a span the reader refuses.
             h.mics[0].x = -5.5f;
             h.mics[1].x = 5.5f;
         }},
    };
    test::TempFolder folder;
    const std::string path = folder.file("refused.SXA");
    for (const Case& c : cases) {
        RecordHeaderInfo info = headerFor(layoutNamed("KV16.A"));
        c.change(info);
        writeRecordFile(path, info, 48000);
        RecordSettings settings;
        settings.sampleRate_hz = 96000;
        settings.baseDistance_m = 7.0f;
        const RecordSettings before = settings;
        RecordEvents events;
        CAudioRecordReader reader(events);
        EXPECT_FALSE(reader.open(path, 0, 0, settings, false)) << c.what;
        EXPECT_EQ(reader.error(), kRecordHeaderInvalid) << c.what;
        EXPECT_EQ(settings.sampleRate_hz, before.sampleRate_hz) << c.what;
        EXPECT_EQ(settings.baseDistance_m, before.baseDistance_m) << c.what;
        EXPECT_FALSE(reader.isOpen()) << c.what;
    }
}

// A stream with no whole frame after the header counts as an invalid header. A member too short
// for a header, a member reaching past the end of the file, or one starting beyond it counts as
// too short. A size of 0 lets the record run to the end of the file.
TEST(RecordHeader, StreamsThatCannotHoldARecord) {
    test::TempFolder folder;
    RecordEvents events;
    RecordSettings settings;
    const RecordHeaderInfo info = fixture::headerFor(fixture::layoutNamed("KV16.A"));

    struct Case {
        const char* what;
        size_t audio_bytes;
        uint64_t offset;
        uint64_t size;
        int error;
    };
    // 47 bytes is one short of a 48-byte KV16.A frame. 8192 + 4800 + 48 is one frame more than the
    // file holds.
    const std::vector<Case> cases = {
        {"header only", 0, 0, 0, kRecordHeaderInvalid},
        {"less than one frame", 47, 0, 0, kRecordHeaderInvalid},
        {"member shorter than a header", 4800, 0, 4000, kRecordTooShort},
        {"member beyond the file", 4800, 0, 8192 + 4800 + 48, kRecordTooShort},
        {"offset beyond the file", 4800, 100000, 0, kRecordTooShort},
    };
    const std::string path = folder.file("short.SXA");
    for (const Case& c : cases) {
        writeRecordFile(path, info, c.audio_bytes);
        CAudioRecordReader reader(events);
        EXPECT_FALSE(reader.open(path, c.offset, c.size, settings, false)) << c.what;
        EXPECT_EQ(reader.error(), c.error) << c.what;
    }
    // 100 bytes of text cannot hold a header, while a missing file already fails at opening.
    test::writeFileText(path, std::string(100, 'x'));
    CAudioRecordReader reader(events);
    EXPECT_FALSE(reader.open(path, 0, 0, settings, false));
    EXPECT_EQ(reader.error(), kRecordTooShort);
    EXPECT_FALSE(reader.open(folder.file("absent.SXA"), 0, 0, settings, false));
    EXPECT_EQ(reader.error(), kRecordOpenFailed);
}

// Installing a KV64.D header copies its layout, rate, microphone positions and weather into the
// settings and switches them to playback, but never copies the sound speed. configurationChanged
// reports whether anything needing a rebuild differs from the settings before the call.
TEST(RecordInstallation, ChangesAreCountedAndMeteoKeptWithoutSensors) {
    const RecordHeaderInfo header = fixture::headerFor(fixture::layoutNamed("KV64.D"));
    RecordSettings settings;
    settings.soundSpeed_mps = 343.0f;
    settings.baseDistance_m = 2.0f;
    settings.temperature_C = 10.0f;

    RecordInstallation first = installRecordHeader(header, settings, false);
    EXPECT_TRUE(first.configurationChanged);
    EXPECT_FALSE(first.baseDistanceChanged);
    EXPECT_EQ(settings.channels, 64);
    EXPECT_TRUE(settings.widePacking);
    EXPECT_EQ(settings.micArrayId, 27283904);
    EXPECT_EQ(settings.sampleRate_hz, 48000);
    EXPECT_EQ(settings.mics[63].x, header.mics[63].x);
    // 21.5 is the header's temperature, replacing the 10 set above.
    EXPECT_EQ(settings.temperature_C, 21.5f);
    EXPECT_EQ(settings.sourceMode, kSourceModePlayback);
    EXPECT_EQ(settings.soundSpeed_mps, 343.0f) << "a record's sound speed is never installed";

    // The same record again: nothing to rebuild.
    EXPECT_FALSE(installRecordHeader(header, settings, false).configurationChanged);

    // A sound speed that moves the widest pair by half a sample counts.
    RecordHeaderInfo warmer = header;
    warmer.soundSpeed = 360.0f;
    EXPECT_TRUE(installRecordHeader(warmer, settings, false).configurationChanged);
    // A change this small stays below the threshold.
    warmer.soundSpeed = 343.001f;
    EXPECT_FALSE(installRecordHeader(warmer, settings, false).configurationChanged);

    // Humidity 0: no sensors; the weather and sound speed stay as they are.
    RecordHeaderInfo noSensors = header;
    noSensors.humidity = 0.0f;
    noSensors.temperature = 35.0f;
    noSensors.soundSpeed = 360.0f;
    settings.temperature_C = 10.0f;
    EXPECT_FALSE(installRecordHeader(noSensors, settings, false).configurationChanged);
    EXPECT_EQ(settings.temperature_C, 10.0f);

    // Base distance: installed, or kept on request; the flag says it differs.
    RecordHeaderInfo farther = header;
    farther.baseDistance = 5.0f;
    // Passing true keeps the current 2 m base distance while still flagging the header's 5 m;
    // false installs it.
    RecordInstallation kept = installRecordHeader(farther, settings, true);
    EXPECT_TRUE(kept.baseDistanceChanged);
    EXPECT_EQ(settings.baseDistance_m, 2.0f);
    EXPECT_TRUE(installRecordHeader(farther, settings, false).baseDistanceChanged);
    EXPECT_EQ(settings.baseDistance_m, 5.0f);
}

} // namespace
} // namespace sonavirex::storage
