// The engine over a record at a chosen position, as a seek or a changed
// setting while paused needs it: the map comes at exactly that time, made
// from one analysis window of the record and no more, at every position.

#include "app/playback/opened_project.h"
#include "app/playback/record_analyzer.h"
#include "support/temp_folder.h"
#include "tools/project_fixture.h"

#include <cmath>

#include <gtest/gtest.h>

namespace sonavirex::app {
namespace {

TEST(RecordAnalyzer, AMapAtAPositionCostsOneWindow) {
    sonavirex::test::TempFolder folder;
    sonavirex::test::ProjectSpec spec;
    spec.seconds = 3.0;
    spec.sources = {sonavirex::test::ScenePoint{}};
    const std::string path = sonavirex::test::writeSceneProject(folder.path(), "At", spec);
    ASSERT_FALSE(path.empty());
    OpenedProject project;
    std::string reason;
    ASSERT_TRUE(project.open(path, reason)) << reason;

    engine::AcousticEngine engine;
    engine::EngineSettings settings;
    settings.frameSize = 2048;
    settings.grid = {96, 54};
    settings.baseDistance_m = 2.0f;
    ASSERT_TRUE(engine.install(settings, project.mics()));
    RecordAnalyzer analyzer(project, engine);
    const double window_s = 2.0 * 2048 / 48000.0;
    // 0.61 s: the start before it is a time whose frame a plain floor misses.
    for (const double t : {1.0, 2.5, 0.5, 8.5 / 3.0, 1.1111, 0.61}) {
        SCOPED_TRACE(t);
        double map_s = -1.0;
        const uint64_t maps = analyzer.run(t, t + 1e-9, [&](const AnalysisMap& map) {
            map_s = map.time_s;
            return true;
        });
        EXPECT_EQ(maps, 1u);
        EXPECT_NEAR(map_s, std::floor(t * 48000.0) / 48000.0, 1e-9);
        EXPECT_NEAR(analyzer.processed_s(), window_s, 1e-9);
    }
}

} // namespace
} // namespace sonavirex::app
