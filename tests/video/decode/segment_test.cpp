#include "decoder_fixture.h"
#include "support/temp_folder.h"
#include "video/decode/segment_copy.h"
#include "video/decode/sequential_frame_reader.h"
#include "video/support/decode_all.h"

#include <cmath>
#include <filesystem>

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
    // [1.0, 1.9) and [3.0, 3.4): the pictures shown in those times.
    for (int i = 10; i <= 18; ++i) {
        expected.push_back(i);
    }
    for (int i = 30; i <= 33; ++i) {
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
    EXPECT_EQ(decoder.facts().frame_count, 13);
}

// A clip of the pattern camera with a key picture every gop pictures.
std::string clipWithKeysEvery(int gop, int frames, int frame_rate) {
    const std::string path = std::string(std::getenv("SONAVIREX_TEST_ROOT")) + "/keys-every-" +
                             std::to_string(gop) + ".AVI";
    if (std::filesystem::exists(path)) {
        return path;
    }
    VideoEncoderParams params =
        recordingEncoderParams(kWidth, kHeight, frame_rate, 1, "libx264", path, 2);
    params.gop = gop;
    CVideoEncoder encoder;
    EXPECT_EQ(encoder.open(params), 0);
    std::vector<uint8_t> picture(static_cast<size_t>(kWidth) * kHeight * 3);
    for (int i = 0; i < frames; ++i) {
        drawFrameIndexPattern(picture.data(), kWidth, kHeight, i);
        EXPECT_EQ(encoder.encodeFrame(picture.data(), i), 0);
    }
    EXPECT_EQ(encoder.close(), 0);
    return path;
}

// The exported audio is the segments' samples back to back, so the copy's
// time t lies in segment i at source time begin_i + (t - sum of the lengths
// before it). The picture shown at t (the last one stamped at or before it)
// must be the source's picture at that time, give or take one picture, in
// every segment however many come before it. Where a segment does not start
// on a key picture, the pictures up to its first key picture cannot be
// decoded without the ones before the start: the copy holds the picture
// before them there instead of running late.
TEST(SegmentCopy, PicturesStayInStepWithTheSegmentsTimeLine) {
    constexpr int kRate = 10;
    constexpr int kFrames = 70;
    const struct {
        const char* name;
        int gop;
        std::vector<VideoSegment> segments;
    } cases[] = {
        {"every picture a key, on the picture grid", 1, {{1000, 1900}, {3000, 3400}, {4500, 5200}}},
        {"every picture a key, between pictures", 1, {{1050, 1930}, {2520, 2980}, {3110, 3650}}},
        {"keys at most 5 apart, starts on 1 s grid", 5, {{1000, 2000}, {3000, 3500}, {5000, 6000}}},
        {"keys at most 5 apart, starts between pictures",
         5,
         {{1200, 1900}, {3300, 4100}, {4600, 5400}}},
        {"keys at most 5 apart, the first from 0", 5, {{0, 1300}, {2700, 3900}}},
    };
    test::TempFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = clipWithKeysEvery(c.gop, kFrames, kRate);
        const test::DecodedFile original = test::decodeAll(source);
        ASSERT_TRUE(original.ok);
        ASSERT_EQ(original.pictures.size(), size_t(kFrames));
        // The encoder may put a key picture earlier than the interval asks.
        std::vector<bool> key(kFrames);
        int keys = 0;
        for (int i = 0, since = 0; i < kFrames; ++i, ++since) {
            key[i] = original.pictures[i].key;
            since = key[i] ? 0 : since;
            keys += key[i] ? 1 : 0;
            EXPECT_LT(since, c.gop) << i;
        }
        EXPECT_EQ(keys == kFrames, c.gop == 1);
        const std::string target = folder.file("in-step.AVI");
        std::filesystem::remove(target);
        ASSERT_EQ(copySegments(c.segments, source, target), 0);
        const test::DecodedFile copy = test::decodeAll(target);
        ASSERT_TRUE(copy.ok);
        ASSERT_EQ(copy.time_base.num, 1);
        ASSERT_EQ(copy.time_base.den, kRate);
        ASSERT_FALSE(copy.pictures.empty());

        double total_s = 0.0;
        for (const VideoSegment& s : c.segments) {
            total_s += (s.end_ms - s.begin_ms) / 1000.0;
        }
        const int64_t slots = copy.pictures.back().pts + 1;
        EXPECT_NEAR(double(slots), total_s * kRate, 1.0) << "the video lasts as long as the audio";

        double segment_at_s = 0.0;  // where the segment starts in the copy
        int64_t previous_last = -1; // the last picture of the segment before
        int held = 0;
        for (const VideoSegment& s : c.segments) {
            const double begin_s = s.begin_ms / 1000.0;
            const double length_s = (s.end_ms - s.begin_ms) / 1000.0;
            int first_key = int(std::floor(begin_s * kRate + 1e-9));
            while (!key[first_key]) {
                ++first_key;
            }
            for (int64_t slot = 0; slot < slots; ++slot) {
                const double t = (double(slot) + 0.5) / kRate;
                if (t < segment_at_s || t >= segment_at_s + length_s) {
                    continue;
                }
                const double source_s = begin_s + (t - segment_at_s);
                const int64_t expected = int64_t(std::floor(source_s * kRate + 1e-9));
                int64_t shown = -1;
                for (const auto& p : copy.pictures) {
                    if (p.pts <= slot) {
                        shown = readFrameIndexPattern(p.bgr.data(), kWidth, kHeight);
                    }
                }
                if (expected < first_key) {
                    ++held;
                    // The first segment has nothing before it: its first
                    // key picture is shown from the copy's start.
                    EXPECT_EQ(shown, previous_last < 0 ? first_key : previous_last)
                        << "slot " << slot << ": held before the first key " << first_key << " of "
                        << s.begin_ms;
                } else {
                    EXPECT_NEAR(double(shown), double(expected), 1.0)
                        << "slot " << slot << " (t=" << t << " s, source " << source_s << " s)";
                }
            }
            segment_at_s += length_s;
            previous_last = int64_t(std::ceil(s.end_ms / 1000.0 * kRate - 1e-9)) - 1;
        }
        EXPECT_EQ(held > 0, c.gop > 1) << "a segment starts between key pictures";
    }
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
