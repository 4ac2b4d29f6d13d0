/*
 * Checks how matchCamera picks a device by finding a built-in table identity in device names,
 * ignoring case. A chosen device is taken only if it is known; otherwise the first known device is
 * used.
 */
#include "video/capture/camera_matching.h"

#include <gtest/gtest.h>

namespace sonavirex::video {
namespace {

CameraModeTable builtInTable() {
    CameraModeTable table;
    loadBuiltInCameraModes(table);
    return table;
}

const std::vector<VideoDeviceInfo> kDevices = {
    {"/dev/video0", "Integrated Webcam (VID_0C45&PID_6A10) /dev/video0"},
    {"/dev/video2", "USB Camera (vid_05a3&pid_9530) /dev/video2"},
    {"/dev/video4", "USB Camera (VID_05A3&PID_0317) /dev/video4"},
};

TEST(CameraMatching, FirstKnownCameraIgnoringCase) {
    const auto match = matchCamera(kDevices, builtInTable(), "");
    ASSERT_TRUE(match);
    EXPECT_EQ(match->device_index, 1);
    EXPECT_EQ(builtInTable().slots[match->record_index].identityText(), "VID_05A3&PID_9530");
}

TEST(CameraMatching, ChosenDeviceFirst) {
    const auto match = matchCamera(kDevices, builtInTable(), "/dev/video4");
    ASSERT_TRUE(match);
    EXPECT_EQ(match->device_index, 2);
    // The identity in that device's name is found at slot 16 of the built-in table.
    EXPECT_EQ(match->record_index, 16);
}

TEST(CameraMatching, ChosenDeviceNotPluggedInUsesAnotherKnownCamera) {
    const auto match = matchCamera(kDevices, builtInTable(), "/dev/video9");
    ASSERT_TRUE(match);
    EXPECT_EQ(match->device_index, 1);
}

TEST(CameraMatching, ChosenUnknownCameraIsNotTaken) {
    const auto match = matchCamera(kDevices, builtInTable(), "/dev/video0");
    ASSERT_TRUE(match);
    EXPECT_EQ(match->device_index, 1);
}

TEST(CameraMatching, NoKnownCamera) {
    EXPECT_FALSE(matchCamera({kDevices[0]}, builtInTable(), ""));
    EXPECT_FALSE(matchCamera({}, builtInTable(), ""));
}

TEST(CameraMatching, EmptyIdentityMatchesNothing) {
    CameraModeTable table;
    table.slots[0].valid = 1;
    EXPECT_FALSE(matchCamera(kDevices, table, ""));
}

TEST(CameraMatching, TableEndsAtFirstInvalidRecord) {
    CameraModeTable table = builtInTable();
    // The table is read only up to its first invalid slot, so the PID_9530 records that follow
    // slot 8 are never reached and nothing matches.
    table.slots[8].valid = 0; // before the first PID_9530 record
    const auto match = matchCamera(kDevices, table, "");
    EXPECT_FALSE(match);
}

} // namespace
} // namespace sonavirex::video
