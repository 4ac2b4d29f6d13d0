// The Setup dialog's model: the change mask of "OK" as a table, the lists'
// texts and the entries chosen on opening.

#include "app/setup/advanced_fields.h"
#include "app/setup/setup_model.h"

#include <cstdio>
#include <functional>

#include <gtest/gtest.h>

namespace sonavirex::app {
namespace {

// Each case changes one copy of the default values, and the expected mask is the OR of the flags
// that its fields belong to. Encoder, camera source, units and meteo auto are expected to give 0,
// so changing only those asks for no restart of the engine or its back-ends.
TEST(SetupChangeMask, Table) {
    struct Case {
        const char* name;
        std::function<void(SetupValues&)> change;
        int mask;
    };
    const Case cases[] = {
        {"no change", [](SetupValues&) {}, 0},
        {"OpenCL device only", [](SetupValues& v) { v.opencl_device = 1; }, kSetupOpenClChanged},
        {"OpenCL enabled", [](SetupValues& v) { v.enable_opencl = !v.enable_opencl; },
         kSetupOpenClChanged},
        {"frame size", [](SetupValues& v) { v.frame_size = 2048; }, kSetupProcessingChanged},
        {"worker count", [](SetupValues& v) { v.max_threads = 3; }, kSetupProcessingChanged},
        {"temperature", [](SetupValues& v) { v.temperature_c = 31.0; }, kSetupProcessingChanged},
        {"CUDA enabled", [](SetupValues& v) { v.enable_cuda = !v.enable_cuda; }, kSetupCudaChanged},
        {"CUDA device only", [](SetupValues& v) { v.cuda_device = 1; }, kSetupCudaChanged},
        {"x16 resolution", [](SetupValues& v) { v.hires_factor = hiResFactorForIndex(4); },
         kSetupProcessingChanged},
        {"both back-ends",
         [](SetupValues& v) {
             // use_cuda counts as a CUDA change and opencl_platform as an OpenCL change, so the
             // expected mask combines both bits.
             v.use_cuda = true;
             v.opencl_platform = 2;
         },
         kSetupOpenClChanged | kSetupCudaChanged},
        {"encoder only", [](SetupValues& v) { v.recording_encoder = "libx265"; }, 0},
        {"camera format", [](SetupValues& v) { v.video_fps = 15; }, kSetupProcessingChanged},
        {"camera only", [](SetupValues& v) { v.camera_source = "/dev/video2"; }, 0},
        {"units only",
         [](SetupValues& v) {
             v.temperature_unit = 'F';
             v.pressure_unit = 5;
             v.base_units = 1;
         },
         0},
        {"meteo auto only", [](SetupValues& v) { v.meteo_auto = !v.meteo_auto; }, 0},
    };
    SettingsValues settings;
    // Every case starts from this same before, so the changes of one case never carry into the
    // next.
    const SetupValues before = setupValuesFrom(settings);
    for (const Case& c : cases) {
        SetupValues after = before;
        c.change(after);
        EXPECT_EQ(setupChangeMask(before, after), c.mask) << c.name;
    }
}

TEST(SetupValues, StoredValuesReadBackAndGoToBothEngineSections) {
    SettingsValues settings;
    SetupValues values = setupValuesFrom(settings);
    values.frame_size = 2048;
    values.overlap_divisor = 4;
    values.distance_m = 3.0;
    values.hires_factor = 8;
    values.enable_opencl = false;
    values.meteo_auto = false;
    values.temperature_unit = 'F';
    values.base_units = 1;
    values.camera_source = "synthetic";
    values.video_width = 1280;
    values.video_height = 720;
    values.video_fps = 15;
    settings.meteo_flags = 3; // the other bits stay
    storeSetupValues(values, settings);
    // With meteo_auto false, 3 becomes 2: only the bit of value 1 is cleared.
    EXPECT_EQ(settings.meteo_flags, 2);
    EXPECT_EQ(settings.temperature_unit, 'F');
    EXPECT_EQ(settings.video_size_x, 1280);
    // One frame size from the dialog is stored into both the real-time and the offline sections.
    EXPECT_EQ(settings.realtime_frame_size, 2048);
    EXPECT_EQ(settings.offline_frame_size, 2048);
    EXPECT_EQ(settings.offline_overlap_divisor, 4);
    EXPECT_DOUBLE_EQ(settings.realtime_distance_m, 3.0);
    // The stored settings read back into values equal to what was stored, field by field.
    EXPECT_EQ(setupValuesFrom(settings), values);
}

TEST(SetupLists, ResolutionDurationOverlapAndDistanceEntries) {
    EXPECT_EQ(hiResFactorForIndex(0), 1);
    EXPECT_EQ(hiResFactorForIndex(3), 8);
    EXPECT_EQ(hiResFactorForIndex(4), 8); // "x16" stores 8
    EXPECT_EQ(indexForHiResFactor(8), 3);
    struct DurationCase {
        int seconds;
        int index;
    };
    // 0 seconds maps to the first entry, 3600 to entry 8 ("1 hour"), and 100000, which matches no
    // entry, falls back to index 0.
    for (const DurationCase& c : {DurationCase{0, 0}, DurationCase{300, 1}, DurationCase{420, 2},
                                  DurationCase{3600, 8}, DurationCase{100000, 0}}) {
        EXPECT_EQ(recordDurationIndex(c.seconds), c.index) << c.seconds;
    }
    EXPECT_STREQ(recordDurationEntries()[8].text, "1 hour");
    // For divisor d the text shows the fraction (2d-1)/(2d) and its percentage: d = 8 gives 15/16
    // = 93.75%.
    EXPECT_EQ(overlapText(1), "50.00% (1/2)");
    EXPECT_EQ(overlapText(8), "93.75% (15/16)");
    EXPECT_EQ(overlapText(64), "99.22% (127/128)");
    // The expected 5.86Hz equals 48000 / (2 * 4096) = 5.859, rounded to two places.
    EXPECT_EQ(frequencyResolutionText(48000, 4096), "5.86Hz");
    const auto metres = distanceEntries(false);
    // 31 entries, from 0.50 m to 50.00 m.
    ASSERT_EQ(metres.size(), 31u);
    EXPECT_EQ(metres.front(), "0.50m");
    EXPECT_EQ(metres.back(), "50.00m");
    // The feet list begins with 1.6ft, which matches 0.5 m (about 1.64 ft).
    EXPECT_EQ(distanceEntries(true).front(), "1.6ft");
    EXPECT_EQ(metres[size_t(nearestDistanceIndex(2.1))], "2.00m"); // 2.0 and 2.25: 2.0 is nearer
    // Distances outside the list's range go to its nearest end: 0.0 to the first entry and 1e9 to
    // the last.
    EXPECT_EQ(metres[size_t(nearestDistanceIndex(0.0))], "0.50m");
    EXPECT_EQ(metres[size_t(nearestDistanceIndex(1e9))], "50.00m");
}

TEST(SetupLists, VideoFormatsListEachModeOnce) {
    const std::vector<VideoFormatEntry> formats = videoFormatEntries();
    ASSERT_FALSE(formats.empty());
    bool default_listed = false;
    for (size_t i = 0; i < formats.size(); ++i) {
        const VideoFormatEntry& f = formats[i];
        char text[64];
        // Each entry's text must match exactly the "W x H @ F fps" form built from its own
        // numbers.
        std::snprintf(text, sizeof text, "%i x %i @ %i fps", f.width, f.height, f.fps);
        EXPECT_EQ(f.text, text);
        default_listed = default_listed || (f.width == 1920 && f.height == 1080 && f.fps == 30);
        // Only the entries before i are compared, so each pair is checked once and a repeated mode
        // fails at its second appearance.
        for (size_t j = 0; j < i; ++j) {
            EXPECT_FALSE(formats[j].width == f.width && formats[j].height == f.height &&
                         formats[j].fps == f.fps)
                << f.text;
        }
    }
    EXPECT_TRUE(default_listed); // the settings' default format can be chosen
}

TEST(SetupLists, GridEntriesNameTheirShapeAndListEachSizeOnce) {
    const auto grids = gridEntries();
    ASSERT_EQ(grids.size(), 23u); // 384 x 216 comes twice in the table
    // K counts 1024 pixels: 640*360 = 230400 / 1024 = 225.0K, and 640*480 = 307200 / 1024 =
    // 300.0K.
    EXPECT_EQ(grids.front().text, "640 x 360 (225.0K pixels) 16:9");
    bool found_4_3 = false;
    for (const GridEntry& entry : grids) {
        found_4_3 = found_4_3 || entry.text == "640 x 480 (300.0K pixels) 4:3";
    }
    EXPECT_TRUE(found_4_3);
}

TEST(AdvancedFields, OnlyWholeNumbersInRangeAreApplied) {
    const engine::ParameterRange range{0.0, 1.0};
    struct Case {
        const char* text;
        std::optional<double> value;
    };
    const Case cases[] = {
        {"0.25", 0.25}, {" 0.5 ", 0.5}, {"+1", 1.0},  {"1e-3", 0.001}, {"0.5x", {}}, {"", {}},
        {"abc", {}},    {"1.5", {}},    {"-0.1", {}}, {"nan", {}},     {"inf", {}},  {"0,5", {}},
    };
    // Decimal text inside [0, 1] is accepted, including surrounding spaces, a plus sign and an
    // exponent. Trailing characters, empty text, values out of range, nan, inf and a comma as the
    // decimal sign all give no value.
    for (const Case& c : cases) {
        EXPECT_EQ(parseAdvancedValue(c.text, range), c.value) << "'" << c.text << "'";
    }
    // A small value keeps its plain decimal form in the field's text.
    EXPECT_EQ(advancedFieldText(0.005), "0.005");
    EXPECT_EQ(advancedFields().front().label, std::string("P_GSS_MU:"));
}

} // namespace
} // namespace sonavirex::app
