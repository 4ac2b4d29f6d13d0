/*
 * Checks rebuildMap, which reads an audio record and writes a level track with one level per full
 * 1024-frame block, reporting percents through a callback that can cancel. The record is either a
 * whole file or a span at a given offset and length inside a larger file. A sine on mic 0 of known
 * amplitude must give levels equal to its RMS, amplitude over root two, for two channel packings.
 * A record with an impossible channel count and a cancelled run leave no map, and a rebuild onto
 * the record itself is refused.
 */
#include "device/emulator/counter_pattern.h"
#include "storage/levels/level_track_reader.h"
#include "storage/levels/map_rebuild.h"
#include "storage/support/record_files.h"
#include "support/manual_tick_source.h"
#include "support/temp_folder.h"

#include <cmath>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace sonavirex::storage {
namespace {

class MapRebuild : public ::testing::TestWithParam<const char*> {};

TEST_P(MapRebuild, LevelOfASineIsItsAmplitudeOverRootTwo) {
    const array::ArrayLayout& layout = fixture::layoutNamed(GetParam());
    // The 64-channel family records 2 s in sets of 5 frames; the others record 10 s in sets of 21.
    const bool wide = layout.family == array::DeviceFamily::Channels64;
    test::TempFolder folder;
    const std::string audio = folder.file("project.SXA");
    const double amplitude = 0.5;
    // 1500 Hz: exactly 32 periods in each 1024-sample level block.
    fixture::Mic0Sine sine(amplitude, 1500.0);
    const int frames = wide ? 96000 : 480000; // 2 s, or 10 s in the 8-channel packing
    const int per_set = wide ? 5 : 21;
    // Rounded up: 480000 / 21 gives 22858 sets, or 480018 frames, and 480018 / 1024 = 468.8 gives
    // 468 whole blocks; 96000 / 5 gives 19200 sets and 93 blocks.
    const int sets = (frames + per_set - 1) / per_set;
    ASSERT_TRUE(fixture::writeRecord(audio, layout, sine, sets));

    const std::string map = folder.file("project.SXM");
    std::vector<int> percents;
    // Offset and length 0, where the container case below passes the member's position; the
    // callback records each reported percent and returns true to go on.
    const RebuildResult result = rebuildMap(audio, 0, 0, map, [&](int p) {
        percents.push_back(p);
        return true;
    });
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.expected, uint32_t(sets * per_set / 1024));
    EXPECT_EQ(result.written, result.expected);
    if (!wide) {
        EXPECT_EQ(result.written, 468u) << "10 s at 48 kHz";
    }

    LevelTrack track;
    ASSERT_TRUE(readMapFile(map, track));
    ASSERT_EQ(track.levels.size(), result.written);
    for (const float level : track.levels) {
        // 0.5 / sqrt(2) is about 0.35355, the RMS of a sine of amplitude 0.5.
        ASSERT_NEAR(level, amplitude / std::sqrt(2.0), 1e-5);
    }
    EXPECT_NEAR(track.maximum, amplitude / std::sqrt(2.0), 1e-5);
    EXPECT_EQ(track.micArrayId, uint32_t(layout.micArrayId));
}

INSTANTIATE_TEST_SUITE_P(Packings, MapRebuild, ::testing::Values("KV32.C", "KV64.D"));

TEST(MapRebuildFrom, RecordInsideALargerFile) {
    test::TempFolder folder;
    const std::string loose = folder.file("audio.SXA");
    fixture::Mic0Sine sine(0.25, 1500.0);
    ASSERT_TRUE(fixture::writeRecord(loose, fixture::layoutNamed("KV16.A"), sine, 1000));
    const std::string record = test::readFileText(loose);
    const std::string container = folder.file("project.Sonavirex");
    // Loud bytes behind the member would raise the last levels if read.
    test::writeFileText(container, std::string(8192, '\x01') + record + std::string(50000, '\x7F'));
    const std::string map = folder.file("project.SXM");
    // Offset 8192 and the record's exact length confine the read to the member; 1000 sets of 21
    // frames give 21000 / 1024 = 20.5, so 20 blocks.
    const RebuildResult result = rebuildMap(container, 8192, record.size(), map);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.written, 20u); // 21000 frames
    LevelTrack track;
    ASSERT_TRUE(readMapFile(map, track));
    EXPECT_NEAR(track.maximum, 0.25 / std::sqrt(2.0), 1e-5);
}

TEST(MapRebuildFrom, RefusedRecordsAndCancelLeaveNoMap) {
    test::TempFolder folder;
    const std::string map = folder.file("map.SXM");

    // Four channels cannot be a record.
    RecordHeaderInfo four = fixture::headerFor(fixture::layoutNamed("KV16.A"));
    // Four channels with a 12-byte frame and four mics, encoded into an otherwise valid header
    // followed by 12000 zero bytes.
    four.channels = 4;
    four.frameSize = 12;
    four.mics.resize(4);
    const RecordHeaderBytes image = encodeRecordHeader(four);
    const std::string audio = folder.file("four.SXA");
    test::writeFileText(audio, std::string(image.begin(), image.end()) + std::string(12000, '\0'));
    EXPECT_FALSE(rebuildMap(audio, 0, 0, map).ok);
    // Refused before writing, so no map file is left.
    EXPECT_FALSE(std::ifstream(map).good());

    const std::string good = folder.file("good.SXA");
    device::CounterPattern counter;
    ASSERT_TRUE(fixture::writeRecord(good, fixture::layoutNamed("KV16.A"), counter, 3000));
    test::ManualTickSource clock;
    // A callback that always cancels, with a manual tick source passed as the clock; the cancelled
    // rebuild fails and must leave no map file behind.
    EXPECT_FALSE(rebuildMap(
                     good, 0, 0, map, [&](int) { return false; }, clock)
                     .ok);
    EXPECT_FALSE(std::ifstream(map).good());

    // Never onto the record itself.
    const std::string before = test::readFileText(good);
    EXPECT_FALSE(rebuildMap(good, 0, 0, good).ok);
    EXPECT_EQ(test::readFileText(good), before);
}

} // namespace
} // namespace sonavirex::storage
