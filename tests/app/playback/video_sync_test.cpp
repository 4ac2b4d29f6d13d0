// A flash and a click at the same instant land on the same picture: the
// emulated array hears a click from a source far in front (it arrives after
// the sound's travel), the pattern camera's pictures reach the record late
// by the camera latency the offset assumes, and the map that shows the click
// is put over the picture the video offset picks for it. Which picture that
// is decides the sign of each term: a travel term of the wrong sign misses
// by twice the travel time (several pictures at these distances).

#include "app/playback/opened_project.h"
#include "app/playback/playback_video.h"
#include "app/playback/record_analyzer.h"
#include "app/playback/video_offset.h"
#include "platform/bounded_wait.h"
#include "support/temp_folder.h"
#include "tools/project_fixture.h"
#include "video/common/frame_index_pattern.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

#include <gtest/gtest.h>

namespace sonavirex::app {
namespace {

constexpr double kSoundSpeed_mps = 343.0;
constexpr double kClickAt_s = 1.0; // flash and click, scene time

// The record time of the map that shows the click (the loudest one).
double clickMapTime(OpenedProject& project, const engine::EngineSettings& settings) {
    engine::AcousticEngine engine;
    if (!engine.install(settings, project.mics())) {
        return -1.0;
    }
    RecordAnalyzer analyzer(project, engine);
    double best_time = -1.0;
    float best_level = 0.0f;
    const int cells = engine.mapWidth() * engine.mapHeight();
    analyzer.run(0.5, 1.5, [&](const AnalysisMap& map) {
        const float level = *std::max_element(engine.map(), engine.map() + cells);
        if (level > best_level) {
            best_level = level;
            best_time = map.time_s;
        }
        return true;
    });
    return best_time;
}

// The pattern index of the picture the project's video shows at video time t_s.
int64_t pictureShownAt(const OpenedProject& project, double t_s) {
    PlaybackVideo video;
    video.open(project.files().video, project.files().videoOffset, project.files().videoLength);
    video.show(t_s);
    VideoPicture picture;
    const bool shown = platform::pollUntil(
        [&] { return video.idle() && video.copyPicture(picture); }, std::chrono::seconds(20));
    if (!shown) {
        return -1;
    }
    return video::readFrameIndexPattern(picture.bgr.data(), picture.width, picture.height);
}

TEST(VideoOffset, FlashAndClickAtOneInstantShareAPicture) {
    struct Case {
        double distance_m;
        int rate;
    };
    const Case cases[] = {{20.0, 30}, {50.0, 25}, {2.0, 30}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance_m);
        sonavirex::test::TempFolder folder;
        sonavirex::test::ProjectSpec spec;
        spec.seconds = 2.0;
        sonavirex::test::ScenePoint click;
        click.z_m = c.distance_m;
        click.level = 0.5;
        click.kind = array::TestSignalKind::Click;
        click.period_s = kClickAt_s; // clicks at 0 s and 1 s
        spec.sources = {click};
        spec.baseDistance_m = c.distance_m;
        spec.frameSize = 256;
        spec.videoRate = c.rate;
        // The camera latency the offset allows for.
        spec.videoLatency_s = kCameraLatencyFrames / c.rate + kFixedVideoDelay_s;
        const std::string path = sonavirex::test::writeSceneProject(folder.path(), "Sync", spec);
        ASSERT_FALSE(path.empty());
        OpenedProject project;
        std::string reason;
        ASSERT_TRUE(project.open(path, reason)) << reason;
        ASSERT_TRUE(project.hasVideo());

        engine::EngineSettings settings;
        settings.frameSize = 256;
        settings.overlapDivisor = 4;
        settings.hiResFactor = 1;
        settings.grid = {96, 54};
        settings.baseDistance_m = float(c.distance_m);
        settings.soundSpeed_mps = float(kSoundSpeed_mps);
        settings = settings.validated(false);
        const double map_s = clickMapTime(project, settings);

        // The map shows the click once it has reached the array: its time is
        // the arrival, within the analysis window.
        const double arrival_s = kClickAt_s + c.distance_m / kSoundSpeed_mps;
        const double window_s = 2.0 * settings.frameSize / 48000.0;
        EXPECT_GE(map_s, arrival_s - 0.002);
        EXPECT_LE(map_s, arrival_s + window_s + 0.002);

        const double video_s =
            map_s + automaticVideoDelay_s(c.distance_m, kSoundSpeed_mps, double(c.rate));
        const int64_t flash = std::llround(kClickAt_s * c.rate);
        const int64_t shown = pictureShownAt(project, video_s);
        ASSERT_GE(shown, 0) << "no readable picture at " << video_s << " s";
        EXPECT_LE(std::llabs(shown - flash), 1)
            << "map at " << map_s << " s shows picture " << shown << ", the flash is " << flash;
        // Far away the offset is negative: a map near the start asks for a
        // video time before the first picture, and gets the first picture.
        EXPECT_EQ(pictureShownAt(project, -0.1), 0);
    }
}

} // namespace
} // namespace sonavirex::app
