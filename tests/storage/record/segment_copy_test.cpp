/*
 * Tests copySegments, which writes a new record from the source record's header followed by
 * selected time ranges of its stream. The fixture writes a 16-channel counter-pattern record,
 * keeps its raw bytes and opens a reader on it. Expected outputs are built by slicing those bytes:
 * an 8192-byte header, then 48 bytes per frame. The cases cover clipping at the end, empty and
 * late segment lists, refusing the source as target, cancellation and failures, and a record
 * embedded inside a larger file.
 */
#include "device/emulator/counter_pattern.h"
#include "storage/record/audio_record_reader.h"
#include "storage/record/record_errors.h"
#include "storage/record/segment_copier.h"
#include "storage/support/record_files.h"
#include "support/temp_folder.h"

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace sonavirex::storage {
namespace {

class SegmentCopy : public ::testing::Test {
protected:
    void SetUp() override {
        source_ = folder_.file("source.SXA");
        // The packet count 4800 / 21 + 1 = 229 rounds up, taking 21 frames per packet set, so that
        // at least 4800 frames are written.
        device::CounterPattern counter;
        // 16 channels, 4800 frames: 100 ms.
        ASSERT_TRUE(fixture::writeRecord(source_, fixture::layoutNamed("KV16.A"), counter,
                                         4800 / 21 + 1, nullptr));
        bytes_ = test::readFileText(source_);
        ASSERT_TRUE(reader_.open(source_, 0, 0, settings_, true));
    }

    // Stream bytes of frames [from, to).
    std::string frames(uint64_t from, uint64_t to) const {
        // Frame f starts 8192 + f * 48 bytes into the file, 3 bytes for each of 16 channels;
        // frames(480, 1440) is 960 * 48 = 46080 bytes from offset 31232.
        return bytes_.substr(8192 + from * 48, (to - from) * 48);
    }

    test::TempFolder folder_;
    std::string source_;
    std::string bytes_;
    fixture::CountingEvents events_;
    RecordSettings settings_;
    CAudioRecordReader reader_{events_};
};

TEST_F(SegmentCopy, SegmentsBackToBackBehindTheSourceHeader) {
    const std::string target = folder_.file("export.SXA");
    // Segments are start and length in milliseconds at 48 frames per millisecond: {10, 20} is
    // frames 480 to 1440, {50, 1000} runs past the 100 ms record, and {0, 0} adds nothing.
    const std::vector<RecordSegment> segments = {{10, 20}, {50, 1000}, {0, 0}};
    std::vector<int> percents;
    ASSERT_EQ(copySegments(reader_.stream(), segments, target,
                           [&](int p) {
                               // Returning true lets the copy go on; progress is expected to be
                               // reported from 0 to 100.
                               percents.push_back(p);
                               return true;
                           }),
              kCopyOk);
    // 10..30 ms, and 50 ms to the end of the stream (clipped).
    const uint64_t total = reader_.stream().frameCount();
    EXPECT_EQ(test::readFileText(target),
              bytes_.substr(0, 8192) + frames(480, 1440) + frames(2400, total));
    EXPECT_EQ(percents.front(), 0);
    EXPECT_EQ(percents.back(), 100);
}

TEST_F(SegmentCopy, SegmentsBeyondTheEndAndEmptyListsGiveAHeader) {
    const std::string target = folder_.file("empty.SXA");
    EXPECT_EQ(copySegments(reader_.stream(), {}, target), kCopyOk);
    EXPECT_EQ(test::readFileText(target), bytes_.substr(0, 8192));
    // The same target is written again and replaced; a segment starting far past the end
    // contributes no frames.
    const std::vector<RecordSegment> late = {{4000000000u, 4000000000u}};
    EXPECT_EQ(copySegments(reader_.stream(), late, target), kCopyOk);
    EXPECT_EQ(test::readFileText(target), bytes_.substr(0, 8192));
}

TEST_F(SegmentCopy, NeverOverwritesItsSource) {
    const std::vector<RecordSegment> segments = {{10, 20}};
    // Naming the source as target fails at creation and leaves the source bytes unchanged.
    EXPECT_EQ(copySegments(reader_.stream(), segments, source_), kCopyCreateFailed);
    EXPECT_EQ(test::readFileText(source_), bytes_);
}

TEST_F(SegmentCopy, CancelledOrFailedCopyLeavesNothing) {
    const std::string target = folder_.file("cancelled.SXA");
    const std::vector<RecordSegment> segments = {{0, 50}, {50, 50}};
    // The callback stops the copy once progress reaches 50; the partial target must then be gone.
    EXPECT_EQ(copySegments(reader_.stream(), segments, target, [](int p) { return p < 50; }),
              kCopyCancelled);
    EXPECT_FALSE(std::ifstream(target).good());
    EXPECT_EQ(copySegments(reader_.stream(), segments, folder_.file("no/such/folder.SXA")),
              kCopyCreateFailed);
    CAudioRecordReader closed(events_);
    // A reader that was never opened gives kCopySourceOpenFailed.
    EXPECT_EQ(copySegments(closed.stream(), segments, target), kCopySourceOpenFailed);
}

TEST_F(SegmentCopy, CopiesFromARecordInsideALargerFile) {
    const std::string container = folder_.file("project.Sonavirex");
    // The record sits after 4096 filler bytes and before 999 trailing bytes, and the reader is
    // opened at that offset with the record's length.
    test::writeFileText(container, std::string(4096, '\x33') + bytes_ + std::string(999, 'z'));
    CAudioRecordReader member(events_);
    ASSERT_TRUE(member.open(container, 4096, bytes_.size(), settings_, true));
    const std::string target = folder_.file("member.SXA");
    // Starts at 90 ms, frame 4320, and is clipped at the record's end, so the trailing bytes are
    // never copied.
    const std::vector<RecordSegment> segments = {{90, 60000}};
    ASSERT_EQ(copySegments(member.stream(), segments, target), kCopyOk);
    EXPECT_EQ(test::readFileText(target),
              bytes_.substr(0, 8192) + frames(4320, member.stream().frameCount()));
}

} // namespace
} // namespace sonavirex::storage
