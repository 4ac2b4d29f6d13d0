/*
 * Checks the level track format as CMapRecorder and LiveLevelTrack write it and as readMapFile and
 * parseLevelTrack read it, from a whole file or from a span inside a larger one: a 256-byte
 * header, one float level per block and a 24-byte footer. levelBlockLength picks the block size
 * from the sample rate. LevelAccumulator turns samples into one level per full block, whatever the
 * sizes of the pieces fed to it. Damaged bytes and failed writes must be refused without leaving a
 * broken track.
 */
#include "storage/levels/level_accumulator.h"
#include "storage/levels/level_track_format.h"
#include "storage/levels/level_track_reader.h"
#include "storage/levels/live_level_track.h"
#include "storage/levels/map_recorder.h"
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

TEST(LevelTrack, BlockLengthFollowsTheRate) {
    // The block length scales with the rate, 1024 per 48000 Hz: 44100 * 1024 / 48000 = 940.8 is
    // expected as 941, and rate 0 gives 0.
    EXPECT_EQ(levelBlockLength(24000), 512u);
    EXPECT_EQ(levelBlockLength(48000), 1024u);
    EXPECT_EQ(levelBlockLength(96000), 2048u);
    EXPECT_EQ(levelBlockLength(192000), 4096u);
    EXPECT_EQ(levelBlockLength(44100), 941u);
    EXPECT_EQ(levelBlockLength(0), 0u);
}

TEST(LevelTrack, WrittenLevelsReadBack) {
    test::TempFolder folder;
    const std::string path = folder.file("~~DEFAULT.SXM");
    CMapRecorder recorder;
    ASSERT_TRUE(recorder.open(path, 1024, 48000, 27283904, 16));
    std::vector<float> levels;
    for (int i = 0; i < 45; ++i) { // several half-ring flushes, wrapping
        // Levels cycle through 0.00 to 0.16 in steps of 0.01, so the track maximum is 0.16.
        levels.push_back(0.01f * float(i % 17));
        recorder.push(levels.back());
    }
    EXPECT_TRUE(recorder.close());

    const std::string bytes = test::readFileText(path);
    // 256 header bytes, 45 levels of 4 bytes and 24 footer bytes: 460 in all.
    ASSERT_EQ(bytes.size(), 256u + 45 * 4 + 24);
    uint32_t words[4];
    std::memcpy(words, bytes.data(), sizeof words);
    // The header begins with its magic word, its own size, the block length and the sample rate
    // given to open.
    EXPECT_EQ(words[0], 0xA0000001u);
    EXPECT_EQ(words[1], 256u);
    EXPECT_EQ(words[2], 1024u);
    EXPECT_EQ(words[3], 48000u);
    // The footer follows the last level; word 2 holds the count and word 3 the mic array id passed
    // to open.
    std::memcpy(words, bytes.data() + 256 + 45 * 4, sizeof words);
    EXPECT_EQ(words[0], 0xB0000001u);
    EXPECT_EQ(words[2], 45u);
    EXPECT_EQ(words[3], 27283904u);

    LevelTrack track;
    ASSERT_TRUE(readMapFile(path, track));
    EXPECT_EQ(track.levels, levels);
    EXPECT_FLOAT_EQ(track.maximum, 0.16f);
    EXPECT_EQ(track.micArrayId, 27283904u);
}

// A minimal track: only the header's magic and size are set, count levels all zero, and a footer
// of magic, maximum and count with its remaining bytes zero.
std::string trackBytes(uint32_t count, float maximum) {
    std::string bytes(256 + count * 4 + 24, '\0');
    const uint32_t head[2] = {0xA0000001, 256};
    std::memcpy(bytes.data(), head, sizeof head);
    const size_t footer = 256 + count * 4;
    const uint32_t magic = 0xB0000001;
    std::memcpy(bytes.data() + footer, &magic, 4);
    std::memcpy(bytes.data() + footer + 4, &maximum, 4);
    std::memcpy(bytes.data() + footer + 8, &count, 4);
    return bytes;
}

TEST(LevelTrack, DamagedTracksAreRefused) {
    struct Case {
        const char* what;
        std::function<void(std::string&)> change;
        bool valid;
    };
    // Cases build on a three-level track of 292 bytes: 276 is below the 280 bytes header and
    // footer need, one extra byte breaks the whole-values rule, b[b.size() - 16] is the count's
    // first byte set to 9 for 3 levels, and the inserted level gives 4 levels counted as 3.
    const std::vector<Case> cases = {
        {"as written", [](std::string&) {}, true},
        {"no levels at all", [](std::string& b) { b = trackBytes(0, 0.0f); }, true},
        {"shorter than header and footer", [](std::string& b) { b.resize(276); }, false},
        {"empty", [](std::string& b) { b.clear(); }, false},
        {"not whole values", [](std::string& b) { b.push_back('\0'); }, false},
        {"magic", [](std::string& b) { b[3] = 0x0B; }, false},
        {"header size", [](std::string& b) { b[5] = 0; }, false},
        {"footer magic", [](std::string& b) { b[b.size() - 24] = 2; }, false},
        {"count", [](std::string& b) { b[b.size() - 16] = 9; }, false},
        {"one level more than counted", [](std::string& b) { b.insert(256, 4, '\0'); }, false},
        {"negative maximum", [](std::string& b) { b = trackBytes(3, -1.0f); }, false},
        {"maximum not a number", [](std::string& b) { b = trackBytes(3, NAN); }, false},
    };
    test::TempFolder folder;
    const std::string path = folder.file("map.SXM");
    for (const Case& c : cases) {
        std::string bytes = trackBytes(3, 0.5f);
        c.change(bytes);
        test::writeFileText(path, bytes);
        LevelTrack track;
        // The file reader and the in-memory parser must agree on every case.
        EXPECT_EQ(readMapFile(path, track), c.valid) << c.what;
        EXPECT_EQ(
            parseLevelTrack(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), track),
            c.valid)
            << c.what;
    }
    LevelTrack track;
    EXPECT_FALSE(readMapFile(folder.file("absent.SXM"), track));
}

TEST(LevelTrack, TrackInsideALargerFile) {
    test::TempFolder folder;
    const std::string path = folder.file("project.Sonavirex");
    const std::string track_bytes = trackBytes(5, 0.25f);
    test::writeFileText(path, std::string(4096, 'x') + track_bytes + std::string(100, 'y'));
    LevelTrack track;
    // The member is given by offset and length; with the exact length the 'y' bytes after it stay
    // outside the track.
    ASSERT_TRUE(readMapFile(path, track, 4096, track_bytes.size()));
    EXPECT_EQ(track.levels.size(), 5u);
    EXPECT_FALSE(readMapFile(path, track, 4096, 0)) << "the tail is not part of it";
    EXPECT_FALSE(readMapFile(path, track, 4096, 1u << 20)) << "beyond the file";
}

TEST(LevelAccumulator, PiecesOfAnyLengthGiveTheSameLevels) {
    // Ten full 1024-sample blocks and 300 samples left over.
    std::vector<float> samples(10 * 1024 + 300);
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = float(std::sin(0.01 * double(i)) * (1.0 + double(i % 7)) / 8.0);
    }
    LevelAccumulator whole;
    whole.configure(1024, 1.0);
    std::vector<float> expected;
    whole.add(samples.data(), samples.size(), [&](float l) { expected.push_back(l); });
    ASSERT_EQ(expected.size(), 10u) << "the partial block is dropped";

    LevelAccumulator pieces;
    pieces.configure(1024, 1.0);
    std::vector<float> got;
    size_t at = 0;
    // Piece sizes follow piece * 3 % 2047 + 1: 1, 4, 13, 40, 121, 364, 1093, 1233 and on, so some
    // pieces split blocks and others span several.
    for (size_t piece = 1; at < samples.size(); piece = piece * 3 % 2047 + 1) {
        const size_t n = std::min(piece, samples.size() - at);
        pieces.add(samples.data() + at, n, [&](float l) { got.push_back(l); });
        at += n;
    }
    EXPECT_EQ(got, expected);
}

TEST(LiveLevelTrack, RecordsBlocksAndStopsCleanly) {
    test::TempFolder folder;
    const std::string path = folder.file("~~DEFAULT.SXM");
    LiveLevelTrack live;
    // Application samples of a constant at half scale: level 0.5.
    const std::vector<float> half(1500, 1073741824.0f);
    live.addApplicationSamples(half.data(), half.size()); // not started: ignored
    // At 24000 Hz the block length is 512 samples, as BlockLengthFollowsTheRate checks.
    ASSERT_TRUE(live.start(path, 24000, 17283901));
    EXPECT_TRUE(live.active());
    live.addApplicationSamples(half.data(), half.size());
    live.addApplicationSamples(half.data(), half.size());
    EXPECT_TRUE(live.stop());
    LevelTrack track;
    ASSERT_TRUE(readMapFile(path, track));
    EXPECT_EQ(track.levels, std::vector<float>(5, 0.5f)); // 3000 / 512, rounded down
    EXPECT_EQ(track.blockLength, 512u);

    // Stopped before the first block: a valid track without levels.
    ASSERT_TRUE(live.start(path, 48000, 17283901));
    // 100 samples at 48000 Hz fall short of one 1024-sample block.
    live.addSamples(half.data(), 100);
    EXPECT_TRUE(live.stop());
    ASSERT_TRUE(readMapFile(path, track));
    EXPECT_TRUE(track.levels.empty());
    EXPECT_FALSE(live.stop()) << "nothing open any more";
}

TEST(LiveLevelTrack, FailedWritesLeaveNoBrokenTrack) {
    LiveLevelTrack live;
    // /dev/full can be opened but every write to it fails, so start is expected to fail at
    // writing, and stop then has nothing to close.
    EXPECT_FALSE(live.start("/dev/full", 48000, 17283901));
    EXPECT_FALSE(live.stop());
    EXPECT_TRUE(std::ifstream("/dev/full").good()) << "a device is never deleted";

    test::TempFolder folder;
    // A path in a missing folder fails to open, leaving the track inactive.
    EXPECT_FALSE(live.start(folder.file("missing/~~DEFAULT.SXM"), 48000, 17283901));
    EXPECT_FALSE(live.active());
}

} // namespace
} // namespace sonavirex::storage
