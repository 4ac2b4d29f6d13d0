// The configuration record's content: geometries of 64, 160 and 200
// microphones round-trip in formats 12, 8 and 6; geometry the host cannot
// trust is refused and the rest of the record still read; camera modes
// without a height are skipped; coordinates move only by 1e-6 m or more;
// ".SXFlashConfig" files are checked for size and framing.

#include "device/emulator/flash_record_builder.h"
#include "device/protocol/array_config_record.h"
#include "device/protocol/byte_order.h"
#include "device/protocol/flash_record_framing.h"
#include "support/temp_folder.h"

#include <cmath>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

namespace sonavirex::device {
namespace {

using Bytes = std::array<uint8_t, kFlashRecordBytes>;

// n microphones on a spiral, within r_max metres; planar when asked.
std::vector<array::MicPosition> spiral(int n, double r_max, bool planar) {
    // Radius grows linearly from r_max / n to r_max, e.g. n = 64 and 0.5 m start at 0.0078 m;
    // non-planar z cycles through 0, 0.01 and 0.02 m.
    std::vector<array::MicPosition> mics(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const double r = r_max * (i + 1) / n;
        const double a = i * 2.39996;
        mics[size_t(i)] = {float(r * std::cos(a)), float(r * std::sin(a)),
                           planar ? 0.0f : float(0.01 * (i % 3))};
    }
    return mics;
}

// Fixed serial, revision, meteo board, one camera mode and an array id, so decoding can be checked
// field by field while only the positions vary.
ArrayConfigRecord withGeometry(std::vector<array::MicPosition> mics) {
    ArrayConfigRecord record;
    record.serial_number = 42;
    record.revision = kRevisionMb64R4;
    record.meteo_board = kMeteoBoardMs5607Hdc2080;
    CameraModeEntry mode;
    mode.vendor_id = 0x1D3F;
    mode.product_id = 0x0482;
    mode.mirror = 1;
    mode.flags = 0x5A;
    mode.width = 1920;
    mode.height = 1080;
    mode.frame_rate = 30;
    mode.reserved_mode = 7;
    mode.values = {0.5f, 1.0f, 0.8f, 0.45f, 1.02f, 0.98f, -0.01f, 0.02f};
    record.camera_modes = {mode};
    RecordGeometry geometry;
    geometry.mic_array_id = 17283901;
    geometry.family64 = true;
    geometry.positions = std::move(mics);
    record.geometry = std::move(geometry);
    return record;
}

TEST(ArrayConfigRecord, GeometriesRoundTripInTheSmallestFormat) {
    struct Case {
        int mics;
        bool planar;
        int format;
        double tolerance_m; // format 6 keeps 0.1 mm
    };
    // The table pins the format the encoder picks: 64 mics in 12, 160 planar in 8, and 160 or more
    // non-planar, or 256 planar, in 6.
    const Case cases[] = {
        {64, false, 12, 0.0},    {160, true, 8, 0.0},    {160, false, 6, 0.5e-4},
        {200, false, 6, 0.5e-4}, {256, true, 6, 0.5e-4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mics << " mics, planar " << c.planar);
        const ArrayConfigRecord record = withGeometry(spiral(c.mics, 0.5, c.planar));
        // Zero-filled, so bytes the encoder does not write stay defined.
        Bytes bytes{};
        std::string error;
        ASSERT_TRUE(encodeArrayConfigRecord(record, bytes, error)) << error;
        EXPECT_EQ(checkFlashRecord(bytes), FlashRecordCheck::Valid);
        EXPECT_EQ(bytes[kRecordPositionFormatOffset], c.format);
        // Format 6 is the only one expected to carry scale 10; the decode test below shows format
        // 12 with scale 10 is refused.
        EXPECT_EQ(bytes[kRecordPositionScaleOffset], c.format == 6 ? 10 : 1);
        // The expected count is the channel count the host knows; a stored count that differs is
        // refused.
        const DecodedRecord decoded = decodeArrayConfigRecord(bytes, c.mics);
        ASSERT_TRUE(decoded.framing_valid);
        EXPECT_EQ(decoded.geometry_refusal, "");
        EXPECT_EQ(decoded.record.serial_number, 42);
        EXPECT_EQ(decoded.record.revision, kRevisionMb64R4);
        EXPECT_EQ(decoded.record.meteo_board, kMeteoBoardMs5607Hdc2080);
        EXPECT_EQ(decoded.record.camera_modes, record.camera_modes) << "flags carried through";
        ASSERT_TRUE(decoded.record.geometry.has_value());
        const RecordGeometry& g = *decoded.record.geometry;
        EXPECT_EQ(g.format, c.format);
        EXPECT_EQ(g.mic_array_id, 17283901);
        EXPECT_TRUE(g.family64);
        ASSERT_EQ(g.positions.size(), size_t(c.mics));
        for (size_t i = 0; i < g.positions.size(); ++i) {
            const array::MicPosition& want = record.geometry->positions[i];
            // Format 6 rounds to 0.1 mm steps, so half a step is the largest error; 1e-7 covers
            // float rounding in the other formats.
            EXPECT_NEAR(g.positions[i].x, want.x, c.tolerance_m + 1e-7) << i;
            EXPECT_NEAR(g.positions[i].y, want.y, c.tolerance_m + 1e-7) << i;
            EXPECT_NEAR(g.positions[i].z, want.z, c.tolerance_m + 1e-7) << i;
        }
    }
}

TEST(ArrayConfigRecord, RecordsThatCannotBeStoredAreRefused) {
    struct Case {
        const char* name;
        std::vector<array::MicPosition> mics;
        const char* reason_part;
    };
    std::vector<array::MicPosition> wide = spiral(200, 0.5, false);
    // 3.2767 m is 32767 steps of 0.1 mm, so 3.3 m cannot be stored.
    wide[17].x = 3.3f; // format 6 holds ±3.2767 m
    std::vector<array::MicPosition> nan = spiral(64, 0.5, false);
    nan[3].y = NAN;
    // Each case must fail and the error text must name the reason: too many mics, too few, a
    // coordinate beyond format 6, and NaN.
    const Case cases[] = {
        {"257 microphones", spiral(257, 0.5, true), "257 microphones"},
        {"one microphone", spiral(1, 0.5, true), "1 microphones"},
        {"format 6 beyond 3.27 m", wide, "beyond 3.27 m"},
        {"not a number", nan, "no number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes{};
        std::string error;
        EXPECT_FALSE(encodeArrayConfigRecord(withGeometry(c.mics), bytes, error));
        EXPECT_NE(error.find(c.reason_part), std::string::npos) << error;
    }
    // With 64 mics the encoder does not drop to format 6, so 5 m is stored and the record is
    // accepted.
    std::vector<array::MicPosition> wide_but_few = spiral(64, 0.5, false);
    wide_but_few[0].x = 5.0f; // floats hold it
    Bytes bytes{};
    std::string error;
    EXPECT_TRUE(encodeArrayConfigRecord(withGeometry(wide_but_few), bytes, error)) << error;
}

// A valid 64-microphone record, changed by edit and sealed again.
Bytes edited(const std::function<void(uint8_t*)>& edit, bool seal = true) {
    Bytes bytes{};
    std::string error;
    // The spiral record is known to encode; the EXPECT only reports if that stops holding.
    EXPECT_TRUE(encodeArrayConfigRecord(withGeometry(spiral(64, 0.5, false)), bytes, error));
    edit(bytes.data());
    // Resealing recomputes the checksum, so decoding sees only the edited field as changed and the
    // framing stays valid.
    if (seal) {
        sealFlashRecord(bytes);
    }
    return bytes;
}

TEST(ArrayConfigRecord, GeometryTheHostCannotTrustIsIgnored) {
    struct Case {
        const char* name;
        std::function<void(uint8_t*)> edit;
        int expected_mics;
        const char* refusal; // "": geometry taken; "none": the record has none
    };
    // The cases cover refusals with a reason, records whose geometry counts as absent with no
    // reason, and an expected count of 0, which means no expectation.
    const Case cases[] = {
        {"as written", [](uint8_t*) {}, 64, ""},
        {"no expectation", [](uint8_t*) {}, 0, ""},
        {"unknown format", [](uint8_t* r) { r[kRecordPositionFormatOffset] = 7; }, 64,
         "unknown position format"},
        {"format 12 with scale 10", [](uint8_t* r) { r[kRecordPositionScaleOffset] = 10; }, 64,
         "scale does not belong"},
        {"count differs from the channels", [](uint8_t*) {}, 48, "differs from the channels"},
        {"count beyond the area", [](uint8_t* r) { writeLe16(r + kRecordMicCountOffset, 129); }, 0,
         "count out of range"},
        {"count of one", [](uint8_t* r) { writeLe16(r + kRecordMicCountOffset, 1); }, 0,
         "count out of range"},
        {"a coordinate not a number",
         [](uint8_t* r) { writeLeFloat(r + kRecordPositionsOffset + 12 * 5 + 4, NAN); }, 64,
         "not a number"},
        {"infinite", [](uint8_t* r) { writeLeFloat(r + kRecordPositionsOffset, INFINITY); }, 64,
         "not a number"},
        {"no geometry magic", [](uint8_t* r) { writeLe16(r + kRecordGeometryMagicOffset, 0); }, 64,
         "none"},
        {"scale 0", [](uint8_t* r) { r[kRecordPositionScaleOffset] = 0; }, 64, "none"},
        {"no model", [](uint8_t* r) { writeLe32(r + kRecordArrayIdOffset, 0); }, 64, "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 12 * 5 + 4 in the NaN case addresses mic 5's second float, as each position takes three
        // 4-byte floats.
        const DecodedRecord decoded = decodeArrayConfigRecord(edited(c.edit), c.expected_mics);
        ASSERT_TRUE(decoded.framing_valid);
        EXPECT_EQ(decoded.record.serial_number, 42) << "the rest of the record is read";
        EXPECT_EQ(decoded.record.camera_modes.size(), 1u);
        const std::string refusal = c.refusal;
        // Geometry survives only when there is no refusal; both refusals and "none" leave it
        // empty, and only real refusals set a message.
        EXPECT_EQ(decoded.record.geometry.has_value(), refusal.empty());
        if (refusal != "none" && !refusal.empty()) {
            EXPECT_NE(decoded.geometry_refusal.find(refusal), std::string::npos)
                << decoded.geometry_refusal;
        } else {
            EXPECT_EQ(decoded.geometry_refusal, "");
        }
    }
    // Byte 100 changes without resealing, so the checksum no longer matches and nothing at all is
    // decoded.
    const DecodedRecord unsealed =
        decodeArrayConfigRecord(edited([](uint8_t* r) { r[100] = 1; }, false));
    EXPECT_FALSE(unsealed.framing_valid) << "a broken checksum is never read";
}

TEST(ArrayConfigRecord, CameraModesWithoutAHeightAreSkipped) {
    ArrayConfigRecord record = withGeometry(spiral(64, 0.5, false));
    CameraModeEntry flat = record.camera_modes[0];
    // Height 0 marks a mode to skip; the following mode must still be read back intact.
    flat.height = 0;
    CameraModeEntry second = record.camera_modes[0];
    second.width = 1280;
    second.height = 720;
    record.camera_modes = {flat, second};
    Bytes bytes{};
    std::string error;
    ASSERT_TRUE(encodeArrayConfigRecord(record, bytes, error));
    const DecodedRecord decoded = decodeArrayConfigRecord(bytes);
    ASSERT_EQ(decoded.record.camera_modes.size(), 1u);
    EXPECT_EQ(decoded.record.camera_modes[0], second);
}

TEST(ArrayConfigRecord, CoordinatesMoveOnlyByAMicrometreOrMore) {
    struct Case {
        double delta_m;
        int changed;
    };
    // applyRecordGeometry returns how many mics it moved; 5e-7 m stays below the 1e-6 m threshold,
    // 2e-6 m in either direction moves one mic.
    for (const Case& c : {Case{5e-7, 0}, Case{2e-6, 1}, Case{-2e-6, 1}, Case{0.0, 0}}) {
        SCOPED_TRACE(c.delta_m);
        RecordGeometry geometry;
        geometry.format = 12;
        geometry.positions = {{0.1f, 0.2f, 0.0f}, {-0.1f, 0.05f, 0.0f}};
        std::vector<array::MicPosition> current = geometry.positions;
        geometry.positions[1].x = float(double(geometry.positions[1].x) + c.delta_m);
        EXPECT_EQ(applyRecordGeometry(geometry, current), c.changed);
        // An unchanged coordinate keeps the host's own value, -0.1f.
        EXPECT_EQ(current[1].x, c.changed ? geometry.positions[1].x : -0.1f);
    }
    RecordGeometry planar;
    planar.format = 8;
    planar.positions = {{0.1f, 0.2f, 0.0f}, {-0.1f, 0.05f, 0.0f}};
    std::vector<array::MicPosition> lifted = {{0.1f, 0.2f, 0.01f}, {-0.1f, 0.05f, 0.0f}};
    // Format 8 is planar: the host's z of 0.01 is replaced by 0, which counts as one moved mic.
    EXPECT_EQ(applyRecordGeometry(planar, lifted), 1) << "format 8 puts z at 0";
    EXPECT_EQ(lifted[0].z, 0.0f);
    std::vector<array::MicPosition> other_size(3);
    // A geometry whose size differs from the host's list changes nothing.
    EXPECT_EQ(applyRecordGeometry(planar, other_size), 0);
}

TEST(ArrayConfigRecord, FlashConfigFilesAreCheckedOnImport) {
    test::TempFolder folder;
    Bytes bytes{};
    std::string error;
    ASSERT_TRUE(encodeArrayConfigRecord(withGeometry(spiral(200, 0.5, false)), bytes, error));
    const std::string good = folder.file("SN042.SXFlashConfig");
    ASSERT_TRUE(writeFlashConfigFile(good, bytes, error)) << error;
    Bytes read{};
    ASSERT_TRUE(readFlashConfigFile(good, read, error)) << error;
    EXPECT_EQ(read, bytes);

    // Writes raw content under a name and returns its path, to feed the reader bad files.
    const auto write = [&](const std::string& name, const std::string& content) {
        std::ofstream(folder.file(name), std::ios::binary) << content;
        return folder.file(name);
    };
    std::string record(bytes.begin(), bytes.end());
    std::string bad_sum = record;
    // Flipping one bit at byte 3000 keeps size and magic but breaks the checksum.
    bad_sum[3000] = char(bad_sum[3000] ^ 1);
    std::string bad_magic = record;
    bad_magic[kRecordMagicOffset] = 0;
    struct Case {
        std::string path;
        const char* reason_part;
    };
    const Case cases[] = {
        {write("short", record.substr(0, 4095)), "4095 bytes"},
        {write("long", record + "x"), "4097+ bytes"},
        {write("empty", ""), "0 bytes"},
        {write("sum", bad_sum), "checksum"},
        {write("magic", bad_magic), "magic"},
        {folder.file("missing"), "cannot open"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_FALSE(readFlashConfigFile(c.path, read, error));
        EXPECT_NE(error.find(c.reason_part), std::string::npos) << error;
    }
}

TEST(ArrayConfigRecord, TheEmulatedArraysRecordsReadAsTheirModels) {
    // The emulator's record writer is written on its own from the field
    // table: the host reads its records as the models they describe.
    for (const array::ArrayLayout& layout : array::builtInLayouts()) {
        SCOPED_TRACE(std::string(layout.name));
        // Each built-in layout is written with serial 7 and read back with its own mic count as
        // the expected channel count.
        const EmulatedFlashRecord bytes =
            buildEmulatedFlashRecord(layout, 7, kRevisionMb16R1, kMeteoBoardMs8706);
        const DecodedRecord decoded = decodeArrayConfigRecord(bytes, layout.micCount());
        ASSERT_TRUE(decoded.framing_valid);
        EXPECT_EQ(decoded.record.serial_number, 7);
        EXPECT_EQ(decoded.record.meteo_board, kMeteoBoardMs8706);
        // A layout with array id 0 gives a record treated as having no geometry.
        if (layout.micArrayId == 0) {
            EXPECT_FALSE(decoded.record.geometry.has_value()) << "no model: the host keeps its own";
            continue;
        }
        ASSERT_TRUE(decoded.record.geometry.has_value()) << decoded.geometry_refusal;
        std::vector<array::MicPosition> current = layout.positions();
        // Zero moved mics means the decoded positions match the layout's own within 1e-6 m.
        EXPECT_EQ(applyRecordGeometry(*decoded.record.geometry, current), 0);
        EXPECT_EQ(decoded.record.geometry->mic_array_id, layout.micArrayId);
    }
}

} // namespace
} // namespace sonavirex::device
