/*
 * Checks how camera controls are set, given defaults, read back and stored, using a pattern camera
 * that a fixture opens at 64x32 before each test. Out-of-range values and automatic requests fall
 * back to the control's default, and a full set of defaults can be read into VideoControlSettings
 * and applied again. Settings and camera records round-trip through a key/value map under
 * "CameraControl/..." and "VIDEO/..." keys. The V4L2 id pairs, a missing device node and the
 * error-text table are checked as well.
 */
#include "video/capture/camera_error_texts.h"
#include "video/capture/camera_record.h"
#include "video/capture/pattern_camera_source.h"
#include "video/capture/v4l2_camera_controls.h"
#include "video/capture/video_control_settings.h"
#include "video/support/video_test_support.h"

#include <linux/videodev2.h>

#include <gtest/gtest.h>

namespace sonavirex::video {
namespace {

// SetUp runs before each TEST_F, and an ASSERT failing in it skips the test body, so no test runs
// against an unopened camera.
class CameraControls : public testing::Test {
protected:
    void SetUp() override {
        CaptureRequest request;
        request.width = 64;
        request.height = 32;
        CaptureFormat format;
        CameraOpenError error;
        ASSERT_TRUE(camera.open(request, format, error));
    }
    PatternCameraSource camera;
};

TEST_F(CameraControls, ValueOutsideTheRangeBecomesTheDefaultAutomatic) {
    // Brightness: -64..64, default 0, no automatic mode.
    VideoControlSettings::Entry entry{1, 500, 0};
    setCameraControl(camera, CameraControlId::Brightness, entry);
    int value = -1, flags = 0;
    ASSERT_TRUE(camera.get(CameraControlId::Brightness, value, flags));
    EXPECT_EQ(value, 0);

    // Exposure: 1..5000 with automatic; 9000 becomes default 156, automatic.
    entry = {1, 9000, 0};
    // 9000 exceeds the 1..5000 range, so both the value and the mode fall back: the default 156
    // with automatic set.
    EXPECT_TRUE(setCameraControl(camera, CameraControlId::Exposure, entry));
    ASSERT_TRUE(camera.get(CameraControlId::Exposure, value, flags));
    EXPECT_EQ(value, 156);
    EXPECT_EQ(flags, kCameraControlAuto);
}

TEST_F(CameraControls, ManualValueInRangeIsSetAndAutomaticTakesTheDefault) {
    VideoControlSettings::Entry entry{1, 40, 0};
    EXPECT_TRUE(setCameraControl(camera, CameraControlId::Contrast, entry));
    int value = 0, flags = 0;
    camera.get(CameraControlId::Contrast, value, flags);
    EXPECT_EQ(value, 40);
    EXPECT_EQ(flags, kCameraControlManual);

    // With automatic set to 1 the requested 80 is not applied; the value reads back as the gain
    // default 0.
    entry = {1, 80, 1};
    EXPECT_TRUE(setCameraControl(camera, CameraControlId::Gain, entry));
    camera.get(CameraControlId::Gain, value, flags);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(flags, kCameraControlAuto);
}

TEST_F(CameraControls, DefaultsFallBackToManualAndReadBack) {
    VideoControlSettings::Entry entry{1, 20, 0};
    setCameraControl(camera, CameraControlId::Saturation, entry);
    // Setting the defaults overrides the earlier saturation of 20, which then reads back as 64 in
    // manual mode.
    setCameraControlDefaults(camera);
    VideoControlSettings read;
    // Read and apply both return how many controls they handled, expected to equal
    // kStoredCameraControls.
    EXPECT_EQ(readVideoControlSettings(camera, read), kStoredCameraControls);
    EXPECT_TRUE(read.valid());
    EXPECT_EQ(read.entries[static_cast<int>(CameraControlId::Saturation)].value, 64);
    EXPECT_EQ(read.entries[static_cast<int>(CameraControlId::Saturation)].automatic, 0);
    EXPECT_EQ(read.entries[static_cast<int>(CameraControlId::WhiteBalance)].automatic, 1);
    EXPECT_EQ(applyVideoControlSettings(camera, read), kStoredCameraControls);
}

TEST(VideoControlSettingsTest, StoredUnderTheirNames) {
    test::MapSettings settings;
    VideoControlSettings controls;
    EXPECT_FALSE(controls.valid());
    controls.entries[0] = {1, 300, 0};
    // Entry 9 carries valid 1 and automatic 1; entries left at their initial state are stored with
    // Valid "0".
    controls.entries[9] = {1, 2, 1};
    storeVideoControlSettings(settings, controls);
    EXPECT_EQ(settings.values.at("CameraControl/Exposure.Value"), "300");
    EXPECT_EQ(settings.values.at("CameraControl/Exposure.Auto"), "0");
    EXPECT_EQ(settings.values.at("CameraControl/BackLightComp.Valid"), "1");
    EXPECT_EQ(settings.values.at("CameraControl/WhiteBalance.Valid"), "0");
    VideoControlSettings loaded;
    loadVideoControlSettings(settings, loaded);
    EXPECT_EQ(loaded.entries[0].value, 300);
    EXPECT_EQ(loaded.entries[0].automatic, 0);
    EXPECT_EQ(loaded.entries[9].valid, 1);
    EXPECT_EQ(loaded.entries[5].valid, 0);
}

// An empty map gives every entry value 0, automatic 1 and valid 0.
TEST(VideoControlSettingsTest, MissingKeysGiveTheDefaults) {
    test::MapSettings settings;
    VideoControlSettings loaded;
    loadVideoControlSettings(settings, loaded);
    for (const auto& entry : loaded.entries) {
        EXPECT_EQ(entry.value, 0);
        EXPECT_EQ(entry.automatic, 1);
        EXPECT_EQ(entry.valid, 0);
    }
}

TEST(V4l2ControlPairs, AutomaticPartners) {
    EXPECT_EQ(v4l2ControlPair(CameraControlId::Exposure).auto_id,
              static_cast<uint32_t>(V4L2_CID_EXPOSURE_AUTO));
    EXPECT_EQ(v4l2ControlPair(CameraControlId::WhiteBalance).value_id,
              static_cast<uint32_t>(V4L2_CID_WHITE_BALANCE_TEMPERATURE));
    EXPECT_EQ(v4l2ControlPair(CameraControlId::Focus).auto_id,
              static_cast<uint32_t>(V4L2_CID_FOCUS_AUTO));
    // A control without an automatic partner has auto_id 0.
    EXPECT_EQ(v4l2ControlPair(CameraControlId::Brightness).auto_id, 0u);
    // A device path that cannot be opened leaves the controls closed, and every range query then
    // fails.
    V4l2CameraControls missing("/nonexistent/video0");
    CameraControlRange range;
    EXPECT_FALSE(missing.isOpen());
    EXPECT_FALSE(missing.getRange(CameraControlId::Gain, range));
}

TEST(CameraErrorTexts, IndexesOneToNine) {
    EXPECT_STREQ(cameraErrorText(1), "WDM Video not found");
    EXPECT_STREQ(cameraErrorText(5), "Camera in use by another application");
    EXPECT_STREQ(cameraErrorText(8), "Video format error");
    EXPECT_NE(std::string(cameraErrorText(9)).find("no rights to access video source"),
              std::string::npos);
    // Indexes outside 1..9 give an empty string, not null, so EXPECT_STREQ can compare them.
    EXPECT_STREQ(cameraErrorText(0), "");
    EXPECT_STREQ(cameraErrorText(10), "");
    EXPECT_STREQ(cameraErrorText(-1), "");
}

TEST(CameraRecordSettings, RoundTripThroughSectionVideo) {
    test::MapSettings settings;
    CameraRecord record;
    record.setIdentity("VID_05A3&PID_9530");
    record.valid = 1;
    record.mirror = 1;
    record.aspect_class = 1;
    record.width = 1280;
    record.height = 720;
    record.frame_rate = 30;
    record.aspect_ratio = 16.0f / 9.0f;
    record.vox = 0.005f;
    record.voy = -0.055f;
    storeCameraRecord(settings, record);
    EXPECT_EQ(settings.values.at("VIDEO/CAMVIDPID"), "VID_05A3&PID_9530");
    EXPECT_EQ(settings.values.at("VIDEO/SizeX"), "1280");
    EXPECT_EQ(settings.values.at("VIDEO/VMRR"), "1");
    CameraRecord loaded;
    loadCameraRecord(settings, loaded);
    EXPECT_EQ(loaded.identityText(), "VID_05A3&PID_9530");
    EXPECT_EQ(loaded.width, 1280);
    EXPECT_EQ(loaded.mirror, 1);
    EXPECT_EQ(loaded.aspect_ratio, 16.0f / 9.0f);
    EXPECT_EQ(loaded.voy, -0.055f);
}

// The same record is loaded twice: with only Vd set, valid is 1; once Vld is present, its 0 wins.
TEST(CameraRecordSettings, VldDecidesOverVd) {
    test::MapSettings settings;
    settings.values["VIDEO/Vd"] = "1";
    CameraRecord record;
    loadCameraRecord(settings, record);
    EXPECT_EQ(record.valid, 1);
    settings.values["VIDEO/Vld"] = "0";
    loadCameraRecord(settings, record);
    EXPECT_EQ(record.valid, 0);
}

TEST(CameraRecordSettings, LongIdentityIsCut) {
    CameraRecord record;
    record.setIdentity(std::string(300, 'x'));
    // A 300-character identity is cut to 127 characters.
    EXPECT_EQ(record.identityText().size(), 127u);
}

} // namespace
} // namespace sonavirex::video
