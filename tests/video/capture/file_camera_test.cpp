/*
 * Records a five-picture clip with the encoder, each picture marked with its index. The test then
 * opens the clip as a file camera and reads twelve pictures back, which shows they arrive in order
 * and wrap to the start. It also checks that a short buffer and a read after close both fail.
 */
#include "support/temp_folder.h"
#include "video/capture/lavf_camera_source.h"
#include "video/common/frame_index_pattern.h"
#include "video/encode/cvideo_encoder.h"

#include <vector>

#include <gtest/gtest.h>

namespace sonavirex::video {
namespace {

// A video file played as a camera: its pictures in order, paced by their
// stamps, and from the start again at its end.
TEST(FileCamera, PlaysTheFileAndStartsAgainAtItsEnd) {
    test::TempFolder folder;
    const std::string path = folder.file("camera.AVI");
    constexpr int kWidth = 128;
    constexpr int kHeight = 96;
    CVideoEncoder encoder;
    ASSERT_EQ(encoder.open(recordingEncoderParams(kWidth, kHeight, 50, 1, "libx264", path, 2)), 0);
    // Three bytes per pixel, the size readFrame needs; a buffer one byte smaller fails further
    // down.
    std::vector<uint8_t> picture(static_cast<size_t>(kWidth) * kHeight * 3);
    for (int i = 0; i < 5; ++i) {
        drawFrameIndexPattern(picture.data(), kWidth, kHeight, i);
        ASSERT_EQ(encoder.encodeFrame(picture.data(), i), 0);
    }
    ASSERT_EQ(encoder.close(), 0);

    LavfCameraSource camera(LavfCameraSource::Kind::File, path);
    CaptureRequest request; // the file's own size wins over the configured one
    CaptureFormat format;
    CameraOpenError error;
    ASSERT_TRUE(camera.open(request, format, error)) << error.message;
    EXPECT_EQ(format.width, kWidth);
    EXPECT_EQ(format.height, kHeight);
    EXPECT_EQ(format.frame_rate, 50);
    EXPECT_EQ(camera.controls(), nullptr);
    std::vector<int64_t> indexes;
    // Results other than Frame, such as Again, are skipped without adding an index, while Failed
    // or Ended stop the test.
    while (indexes.size() < 12) {
        const FrameRead read = camera.readFrame(picture.data(), picture.size());
        ASSERT_NE(read, FrameRead::Failed);
        ASSERT_NE(read, FrameRead::Ended);
        if (read == FrameRead::Frame) {
            indexes.push_back(readFrameIndexPattern(picture.data(), kWidth, kHeight));
        }
    }
    // Five pictures, then a wrap: twelve reads give 0 to 4 twice, then 0 and 1.
    EXPECT_EQ(indexes, (std::vector<int64_t>{0, 1, 2, 3, 4, 0, 1, 2, 3, 4, 0, 1}));
    EXPECT_EQ(camera.readFrame(picture.data(), picture.size() - 1), FrameRead::Failed);
    camera.close();
    // Once closed, every read fails, even with a buffer of the right size.
    EXPECT_EQ(camera.readFrame(picture.data(), picture.size()), FrameRead::Failed);
}

} // namespace
} // namespace sonavirex::video
