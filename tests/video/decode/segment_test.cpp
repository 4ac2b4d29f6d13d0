#include "decoder_fixture.h"
#include "support/temp_folder.h"
#include "video/decode/segment_copy.h"
#include "video/support/decode_all.h"

namespace sonavirex::video {
namespace {

using namespace test_support;

// Segments 0-5 s and 20-25 s, play-selected-only: the decoder pauses once it
// leaves 5 s and names 20 s; after 25 s it names none (-100).
TEST(SegmentPlayback, StopsAtTheEndOfEachSegment) {
    const std::string path = patternClip("clip5fps30s.AVI", 150, 5);
    PictureLog pictures;
    CVideoDecoder decoder(pictures);
    pictures.attach(&decoder);
    ASSERT_EQ(decoder.open(path), 0);
    decoder.setSegments({{0, 5000}, {20000, 25000}}, true);
    ASSERT_TRUE(decoder.startThread());
    decoder.play(true);
    ASSERT_TRUE(eventually([&] { return !pictures.segmentEnds().empty(); }));
    ASSERT_TRUE(decoder.waitUntilPaused());
    EXPECT_EQ(pictures.segmentEnds(), std::vector<int64_t>{20000});
    EXPECT_NEAR(pictures.shown().back().time_s, 5.2, 1e-9);

    // The transport jumps to the next segment.
    pictures.clear();
    ASSERT_EQ(decoder.seek(20.0), 0);
    decoder.play(true);
    ASSERT_TRUE(eventually([&] { return !pictures.segmentEnds().empty(); }));
    EXPECT_EQ(pictures.segmentEnds(), std::vector<int64_t>{-100});
    const auto shown = pictures.shown();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front().index, 100);
    EXPECT_EQ(shown.back().index, 126);

    // An empty list ends at once.
    pictures.clear();
    decoder.setSegments({}, true);
    decoder.play(true);
    ASSERT_TRUE(eventually([&] { return !pictures.segmentEnds().empty(); }));
    EXPECT_EQ(pictures.segmentEnds()[0], -100);
    decoder.close();
}

TEST(SegmentCopy, SegmentsFollowEachOtherWithoutReencoding) {
    const std::string source = patternClip("clip10fps.AVI", 40, 10);
    test::TempFolder folder;
    const std::string target = folder.file("selection.AVI");
    std::vector<int> progress;
    ASSERT_EQ(copySegments({{1000, 1900}, {3000, 3400}}, source, target,
                           [&](int percent) { progress.push_back(percent); }),
              0);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), 0);
    EXPECT_EQ(progress.back(), 100);

    const test::DecodedFile file = test::decodeAll(target);
    ASSERT_TRUE(file.ok);
    EXPECT_EQ(file.format_name, "avi");
    EXPECT_EQ(file.video_codec, "h264");
    EXPECT_EQ(file.time_base.num, 1);
    EXPECT_EQ(file.time_base.den, 10);
    std::vector<int64_t> expected;
    for (int i = 10; i <= 19; ++i) {
        expected.push_back(i);
    }
    for (int i = 30; i <= 34; ++i) {
        expected.push_back(i);
    }
    ASSERT_EQ(file.pictures.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(file.pictures[i].pts, static_cast<int64_t>(i));
        EXPECT_EQ(readFrameIndexPattern(file.pictures[i].bgr.data(), kWidth, kHeight), expected[i]);
    }

    // The copy opens in the decoder like a recording.
    VideoDecoderEvents events;
    CVideoDecoder decoder(events);
    ASSERT_EQ(decoder.open(target), 0);
    EXPECT_DOUBLE_EQ(decoder.facts().frame_rate, 10.0);
    EXPECT_EQ(decoder.facts().frame_count, 15);
}

TEST(SegmentCopy, FailuresReturnOne) {
    const std::string source = patternClip("clip10fps.AVI", 40, 10);
    test::TempFolder folder;
    EXPECT_EQ(copySegments({{0, 1000}}, folder.file("absent.AVI"), folder.file("a.AVI")), 1);
    EXPECT_EQ(copySegments({{0, 1000}}, source, folder.file("missing/b.AVI")), 1);
    std::atomic<bool> cancel{true};
    EXPECT_EQ(copySegments({{0, 1000}}, source, folder.file("c.AVI"), {}, &cancel), 1);
}

} // namespace
} // namespace sonavirex::video
