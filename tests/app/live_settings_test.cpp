// The live session takes its processing settings from the loaded settings:
// as the file says them when they are valid for the array model, made valid
// by the engine's rules otherwise.

#include "app/live/live_settings.h"
#include "array/layouts/array_layouts.h"
#include "infra/ini/ini_file.h"
#include "support/temp_folder.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>

#include <gtest/gtest.h>

namespace sonavirex::app {
namespace {

// One row of the table, used both for the stored input and for the expected engine values. The
// weighting is an integer and is compared against the engine enum cast to int.
struct StoredValues {
    int sample_rate;
    int frame_size;
    int overlap;
    double distance_m;
    int grid_x;
    int grid_y;
    int weighting;
    int threads;
};

// Fields this row does not set keep SettingsValues' defaults.
SettingsValues stored(const StoredValues& v) {
    SettingsValues s;
    s.realtime_sample_rate = v.sample_rate;
    s.realtime_frame_size = v.frame_size;
    s.realtime_overlap_divisor = v.overlap;
    s.realtime_distance_m = v.distance_m;
    s.grid_size_x = v.grid_x;
    s.grid_size_y = v.grid_y;
    s.beamforming_weighting = v.weighting;
    s.max_threads = v.threads;
    // The offline section must not leak into the real-time engine.
    s.offline_frame_size = 512;
    // No expected row uses 7.0 m or a frame size of 512, so reading the offline values would fail
    // the distance or frame-size check.
    s.offline_distance_m = 7.0;
    return s;
}

TEST(LiveSettings, RealTimeEngineSettingsTable) {
    // The test relies on there being a default layout for 16 and for 64 microphones, since both
    // results are dereferenced at once.
    const array::ArrayLayout& kv16 = *array::defaultLayoutForMicCount(16);
    const array::ArrayLayout& kv64 = *array::defaultLayoutForMicCount(64);
    // `layout` is a reference, so kv16 and kv64 must outlive the table.
    const struct {
        const char* name;
        const array::ArrayLayout& layout;
        StoredValues in;
        StoredValues out;
    } cases[] = {
        {"valid values are kept",
         kv16,
         {96000, 2048, 2, 3.0, 192, 144, 1, 3},
         {96000, 2048, 2, 3.0, 192, 144, 1, 3}},
        {"the 64-channel model takes 48 kHz only",
         kv64,
         {96000, 1024, 1, 2.0, 96, 54, 2, 0},
         {48000, 1024, 1, 2.0, 96, 54, 2, 0}},
        {"invalid values get the engine's fallbacks",
         kv16,
         {44100, 1000, 3, 2.04, 100, 50, 7, -5},
         {48000, 4096, 1, 2.0, 384, 216, 0, 0}},
        {"threads are capped",
         kv64,
         {48000, 4096, 1, 1.0, 384, 216, 0, 500},
         {48000, 4096, 1, 1.0, 384, 216, 0, 64}},
    };
    for (const auto& c : cases) {
        const engine::EngineSettings s = realTimeEngineSettings(stored(c.in), c.layout);
        EXPECT_EQ(s.sampleRate_hz, c.out.sample_rate) << c.name;
        EXPECT_EQ(s.frameSize, c.out.frame_size) << c.name;
        EXPECT_EQ(s.overlapDivisor, c.out.overlap) << c.name;
        // baseDistance_m is a float. In the third case, 2.04 comes back as 2.0.
        EXPECT_FLOAT_EQ(s.baseDistance_m, float(c.out.distance_m)) << c.name;
        EXPECT_EQ(s.grid, (array::GridSize{c.out.grid_x, c.out.grid_y})) << c.name;
        EXPECT_EQ(static_cast<int>(s.weighting), c.out.weighting) << c.name;
        EXPECT_EQ(s.maxThreads, c.out.threads) << c.name;
        // The top of the band follows whatever sample rate was finally chosen. For example, the
        // 44100 input falls back to 48000, so the top becomes 24000 Hz.
        EXPECT_FLOAT_EQ(s.bandHigh_hz, s.sampleRate_hz / 2.0f) << c.name;
    }
}

// Without an attached array: the 64-channel model and a source circling
// through the scene at the base distance.
TEST(LiveSettings, SessionOptionsKeepTheEmulatedSixtyFourChannelArray) {
    // Only the distance and the grid are set. Everything else keeps the defaults, and the
    // 64-channel layout still comes out.
    SettingsValues s;
    s.realtime_distance_m = 3.0;
    s.grid_size_x = 160;
    s.grid_size_y = 90;
    const LiveSessionOptions options = liveSessionOptions(s);
    ASSERT_NE(options.layout, nullptr);
    EXPECT_EQ(options.layout->name, "KV64.D");
    EXPECT_EQ(options.settings.grid, (array::GridSize{160, 90}));
    ASSERT_EQ(options.scene.sources.size(), 1u);
    EXPECT_EQ(options.scene.sources[0].path.kind, device::SourcePath::Kind::Circle);
    // The circling source starts at a depth equal to realtime_distance_m.
    EXPECT_DOUBLE_EQ(options.scene.sources[0].path.start.z, 3.0);
    // The scene holds one microphone per channel of the 64-channel model.
    EXPECT_EQ(options.scene.mics.size(), 64u);
}

} // namespace
} // namespace sonavirex::app
