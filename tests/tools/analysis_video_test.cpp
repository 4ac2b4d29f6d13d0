// The annotated video keeps the picture's geometry when the picture is one
// column or row larger than the even-sized video.

#include "tools/cli/analysis_video.h"
#include "video/decode/sequential_frame_reader.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace sonavirex::cli {
namespace {

namespace fs = std::filesystem;

// The column where a row turns from dark to bright, or -1.
int edgeColumn(const uint8_t* bgr, int width, int row) {
    // Rows are taken as tightly packed BGR, three bytes a pixel, so row r starts at r * width * 3
    // bytes.
    const uint8_t* line = bgr + size_t(row) * size_t(width) * 3;
    for (int x = 1; x < width; ++x) {
        // Only the green byte is looked at: the edge is the first pixel above 128 whose left
        // neighbour is below 128, so a value of exactly 128 on either side is never an edge.
        if (line[3 * x + 1] > 128 && line[3 * (x - 1) + 1] < 128) {
            return x;
        }
    }
    return -1;
}

struct PictureSize {
    int width;
    int height;
};

class AnalysisVideoGeometry : public testing::TestWithParam<PictureSize> {};

TEST_P(AnalysisVideoGeometry, AVerticalEdgeStaysVertical) {
    const PictureSize size = GetParam();
    const fs::path folder =
        fs::temp_directory_path() / ("analysis-video-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const std::string path = (folder / "edge.mp4").string();

    // Dark left of the column 40, bright from it on, in every row.
    constexpr int kEdge = 40;
    // Pixels are 32-bit opaque black or opaque white, laid out row by row with the picture's full
    // width as the stride.
    std::vector<uint32_t> picture(size_t(size.width) * size_t(size.height));
    for (int y = 0; y < size.height; ++y) {
        for (int x = 0; x < size.width; ++x) {
            picture[size_t(y) * size_t(size.width) + size_t(x)] =
                x < kEdge ? 0xFF000000u : 0xFFFFFFFFu;
        }
    }
    AnalysisVideo video;
    std::string error;
    // The & ~1 rounds the video down to even: a 97x65 picture gives a 96x64 video, while addFrame
    // still gets 97 as the picture's stride.
    ASSERT_TRUE(video.open(path, size.width & ~1, size.height & ~1, 10, error)) << error;
    for (int frame = 0; frame < 5; ++frame) {
        ASSERT_TRUE(video.addFrame(picture.data(), size.width));
    }
    ASSERT_TRUE(video.finish(error)) << error;

    video::SequentialFrameReader reader;
    ASSERT_TRUE(reader.open(path, error)) << error;
    // Five frames at 10 frames a second last half a second, so 0.25 s lies inside the video; a
    // picture must be decoded before width and bgr are read.
    ASSERT_TRUE(reader.pictureAt(0.25));
    ASSERT_EQ(reader.width(), size.width & ~1);
    // Top, middle and bottom rows are checked so the edge must sit at the same column down the
    // whole picture; two columns of slack allow for compression.
    for (const int row : {2, reader.height() / 2, reader.height() - 3}) {
        const int edge = edgeColumn(reader.bgr(), reader.width(), row);
        EXPECT_NEAR(edge, kEdge, 2) << "row " << row;
    }
    reader.close();
    fs::remove_all(folder);
}

// An even picture, one a column wider than the video, and one a column and a row larger; the name
// generator makes test names such as 97x65.
INSTANTIATE_TEST_SUITE_P(Sizes, AnalysisVideoGeometry,
                         testing::Values(PictureSize{96, 64}, PictureSize{97, 64},
                                         PictureSize{97, 65}),
                         [](const testing::TestParamInfo<PictureSize>& info) {
                             return std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height);
                         });

TEST(AnalysisVideo, RefusesAPictureNarrowerThanTheVideo) {
    const fs::path folder =
        fs::temp_directory_path() / ("analysis-video-n-" + std::to_string(getpid()));
    fs::create_directories(folder);
    AnalysisVideo video;
    std::string error;
    ASSERT_TRUE(video.open((folder / "n.mp4").string(), 64, 32, 10, error)) << error;
    std::vector<uint32_t> picture(size_t(63) * 32, 0xFF000000u);
    // A picture 63 columns wide cannot fill a 64-column video, so addFrame must return false.
    EXPECT_FALSE(video.addFrame(picture.data(), 63));
    // finish is still called to close the video; its result is not checked here.
    video.finish(error);
    fs::remove_all(folder);
}

} // namespace
} // namespace sonavirex::cli
