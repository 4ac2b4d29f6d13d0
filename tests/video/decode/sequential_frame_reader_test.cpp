// The re-analysis's video reader on a real clip of the pattern camera: each
// time asked for shows the picture of that moment (the last one at or before
// it), times before the first picture show the first, times past the end stay
// on the last, and a file that is no video is refused with a reason.

#include "decoder_fixture.h"
#include "video/decode/sequential_frame_reader.h"

#include <fstream>

namespace sonavirex::video {
namespace {

using test_support::kHeight;
using test_support::kWidth;
using test_support::patternClip;

TEST(SequentialFrameReader, ShowsThePictureOfEachMoment) {
    const std::string clip = patternClip("sequential-25.AVI", 50, 25);
    SequentialFrameReader reader;
    std::string error;
    ASSERT_TRUE(reader.open(clip, error)) << error;
    EXPECT_EQ(reader.width(), kWidth);
    EXPECT_EQ(reader.height(), kHeight);
    EXPECT_NEAR(reader.frameRate(), 25.0, 1e-6);
    struct Case {
        double t_s;
        int64_t index;
    };
    // Increasing times, as the analysis asks for them.
    const Case cases[] = {
        {-0.5, 0}, {0.0, 0},  {0.039, 0}, {0.04, 1}, {0.5, 12},
        {0.5, 12}, {1.0, 25}, {1.97, 49}, {5.0, 49},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t_s);
        ASSERT_TRUE(reader.pictureAt(c.t_s));
        EXPECT_EQ(readFrameIndexPattern(reader.bgr(), reader.width(), reader.height()), c.index);
    }
}

// Playback jumps about: after a rewind the reader shows the picture of the
// new moment, backwards and far ahead, whatever it showed before.
TEST(SequentialFrameReader, RewindsToEarlierAndLaterMoments) {
    const std::string clip = patternClip("rewind-25.AVI", 75, 25);
    SequentialFrameReader reader;
    std::string error;
    ASSERT_TRUE(reader.open(clip, error)) << error;
    ASSERT_TRUE(reader.pictureAt(2.5));
    struct Case {
        double t_s;
        int64_t index;
    };
    const Case cases[] = {
        {0.3, 7}, {0.0, 0}, {2.9, 72}, {1.0, 25}, {-1.0, 0}, {0.999, 24}, {5.0, 74},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t_s);
        ASSERT_TRUE(reader.rewindTo(c.t_s));
        ASSERT_TRUE(reader.pictureAt(c.t_s));
        EXPECT_EQ(readFrameIndexPattern(reader.bgr(), reader.width(), reader.height()), c.index);
    }
    SequentialFrameReader closed;
    EXPECT_FALSE(closed.rewindTo(0.0));
}

TEST(SequentialFrameReader, RefusesWhatIsNoVideo) {
    const std::string path = std::string(std::getenv("SONAVIREX_TEST_ROOT")) + "/not-a-video.AVI";
    std::ofstream(path) << "this is text";
    SequentialFrameReader reader;
    std::string error;
    EXPECT_FALSE(reader.open(path, error));
    EXPECT_NE(error.find(path), std::string::npos) << error;
    EXPECT_FALSE(reader.pictureAt(0.0));
    EXPECT_FALSE(reader.open(path + ".missing", error));
}

} // namespace
} // namespace sonavirex::video
