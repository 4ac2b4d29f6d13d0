// The map pointer on a project that plays: through the real player and the
// pointer's own menu, a hole over the stronger of two recorded sources makes
// the weaker one the peak of the paused project at once; holes and virtual
// microphones survive new acoustic settings; clearing the holes brings the
// stronger source back.
#include "app/mapview/map_menu.h"
#include "app/mapview/map_pointer.h"
#include "app/mapview/view_zoom.h"
#include "app/playback/playback_map_targets.h"
#include "app/playback/playback_player.h"
#include "support/manual_tick_source.h"
#include "support/temp_folder.h"
#include "tools/project_fixture.h"

#include <chrono>
#include <cmath>
#include <thread>

#include <gtest/gtest.h>

namespace sonavirex::app {
namespace {

const test::ScenePoint kStrong{-0.45, -0.2, 2.0, 0.25, 11};
const test::ScenePoint kWeak{0.5, 0.25, 2.0, 0.12, 12};

class PlaybackPointer : public ::testing::Test {
protected:
    void SetUp() override {
        test::ProjectSpec spec;
        spec.seconds = 1.0;
        spec.frameSize = 1024;
        spec.sources = {kStrong, kWeak};
        project_ = test::writeSceneProject(folder_.path(), "Two", spec);
        ASSERT_FALSE(project_.empty());
        settings_.grid = {96, 54};
        settings_.baseDistance_m = 2.0f;
        player_.load(project_, settings_);
        ASSERT_TRUE(waitIdle());
        ASSERT_TRUE(player_.loaded()) << player_.loadError();
    }

    bool waitIdle() {
        for (int i = 0; i < 3000 && !player_.idle(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return player_.idle();
    }
    // The peak lies in the grid cell where the source shows (D = z = 2 m).
    bool peakOn(const test::ScenePoint& source) {
        float hx = 0.0f;
        float hy = 0.0f;
        float d = 0.0f;
        if (!targets_.planeExtent(hx, hy, d)) {
            return false;
        }
        const PlaybackPeak peak = player_.lastPeak();
        const double u = (1.0 - source.x_m / (hx * d)) / 2.0;
        const double v = (1.0 + source.y_m / (hy * d)) / 2.0;
        return std::abs(peak.column - u * (peak.width - 1)) <= 0.06 * peak.width &&
               std::abs(peak.row - v * (peak.height - 1)) <= 0.08 * peak.height;
    }
    // The pointer's menu at a plane point, and its item for action run.
    bool runMenu(const test::ScenePoint& at, MapMenuAction action) {
        pointer_.rightPress({at.x_m, at.y_m, 2.0}, true);
        for (const MapMenuItem& item : buildMapMenu(targets_, pointer_, zoom_)) {
            if (item.action == action && item.enabled && item.visible) {
                return runMapMenuItem(item, targets_, pointer_);
            }
        }
        return false;
    }

    test::TempFolder folder_;
    std::string project_;
    engine::EngineSettings settings_;
    PlaybackPlayer player_;
    PlaybackMapTargets targets_{player_};
    test::ManualTickSource clock_;
    MapPointer pointer_{targets_, clock_};
    ViewZoom zoom_;
};

TEST_F(PlaybackPointer, HoleOverTheStrongerSourceReMapsThePausedProjectAtOnce) {
    ASSERT_TRUE(peakOn(kStrong));
    const uint64_t maps = player_.mapCount();
    ASSERT_TRUE(runMenu(kStrong, MapMenuAction::AddHoleLarge));
    ASSERT_TRUE(waitIdle());
    EXPECT_GT(player_.mapCount(), maps) << "a new map without playing";
    EXPECT_EQ(targets_.placedHoleCount(), 1);
    EXPECT_TRUE(peakOn(kWeak));

    ASSERT_TRUE(runMenu(kWeak, MapMenuAction::AddVirtualMic));
    ASSERT_EQ(targets_.virtualMics().size(), 1u);

    // Other acoustic settings: a new engine, the same holes and microphones.
    settings_.grid = {160, 90};
    player_.setSettings(settings_);
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(player_.lastPeak().width, 160);
    EXPECT_EQ(targets_.placedHoleCount(), 1);
    EXPECT_EQ(targets_.virtualMics().size(), 1u);
    EXPECT_TRUE(peakOn(kWeak));

    ASSERT_TRUE(runMenu(kStrong, MapMenuAction::DeleteAllHoles));
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(targets_.placedHoleCount(), 0);
    EXPECT_TRUE(peakOn(kStrong));
}

TEST_F(PlaybackPointer, LeftClickSetsTheListeningPoint) {
    std::vector<std::pair<float, float>> points;
    targets_.setListeningPointHandler([&](float x, float y) { points.push_back({x, y}); });
    pointer_.leftPress({0.3, -0.1, 2.0});
    pointer_.leftRelease({0.3, -0.1, 2.0});
    ASSERT_FALSE(points.empty());
    EXPECT_NEAR(targets_.listeningX(), 0.3f, 1e-6);
    EXPECT_NEAR(targets_.listeningY(), -0.1f, 1e-6);
}

} // namespace
} // namespace sonavirex::app
