// The map pointer on a project that plays (offscreen, the real window): a
// right click on the stronger of two recorded sources offers the map's menu
// (with the segment commands after it); "Add Black Hole (Large)" there makes
// the weaker source the peak of the paused project at once, and its marker
// is drawn into the picture; a left click moves the listening point.
#include "support/temp_folder.h"
#include "tools/project_fixture.h"
#include "ui/playback_map_interaction.h"
#include "ui/playback_panel.h"
#include "ui/project_open_menu.h"
#include "window_test_support.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

namespace sonavirex::ui {
namespace {

using test::application;
using test::waitFor;

const sonavirex::test::ScenePoint kStrong{-0.45, -0.2, 2.0, 0.25, 11};
const sonavirex::test::ScenePoint kWeak{0.5, 0.25, 2.0, 0.12, 12};

QAction* entry(QMenu& menu, const QString& text) {
    for (QAction* action : menu.actions()) {
        if (action->text() == text) {
            return action;
        }
    }
    return nullptr;
}

TEST(PlaybackMapPointer, HoleOnTheStrongerSourceMakesTheWeakerThePeakAtOnce) {
    application();
    sonavirex::test::TempFolder folder;
    sonavirex::test::ProjectSpec spec;
    spec.seconds = 1.0;
    spec.frameSize = 1024;
    spec.sources = {kStrong, kWeak};
    const std::string project = sonavirex::test::writeSceneProject(folder.path(), "Two", spec);
    ASSERT_FALSE(project.empty());
    TFormHalcyra window(test::knownSourceOptions());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    TPlaybackPanel& panel = window.playback();
    app::PlaybackPlayer& player = panel.player();
    window.openProject(project);
    ASSERT_TRUE(waitFor([&] {
        return window.projectMenu().pending() == 0 &&
               panel.transport().state() == app::PlaybackState::Paused && player.mapCount() > 0 &&
               player.idle();
    }));
    TPlaybackMapInteraction& pointer = panel.mapInteraction();
    TPlaybackMapView& view = panel.mapView();
    // Where a plane point lies on the peak's grid: the cell the view shows it in.
    const auto peakAt = [&](const sonavirex::test::ScenePoint& source) {
        const app::PlaybackPeak peak = player.lastPeak();
        const QPoint pixel = pointer.viewPixelOf(source.x_m, source.y_m);
        const double column = (pixel.x() + 0.5) / view.width() * peak.width - 0.5;
        const double row = (pixel.y() + 0.5) / view.height() * peak.height - 0.5;
        return std::abs(peak.column - column) <= 0.06 * peak.width &&
               std::abs(peak.row - row) <= 0.08 * peak.height;
    };
    ASSERT_TRUE(peakAt(kStrong));

    const QPoint strong = pointer.viewPixelOf(kStrong.x_m, kStrong.y_m);
    QContextMenuEvent menu_event(QContextMenuEvent::Mouse, strong, view.mapToGlobal(strong));
    QApplication::sendEvent(&view, &menu_event);
    QMenu* menu = pointer.contextMenu();
    ASSERT_NE(menu, nullptr);
    QAction* large = entry(*menu, "Add Black Hole (Large)");
    ASSERT_NE(large, nullptr);
    EXPECT_TRUE(large->isEnabled());
    const QList<QAction*> actions = menu->actions();
    EXPECT_TRUE(std::any_of(actions.begin(), actions.end(), [](const QAction* action) {
        return action->text().startsWith("Add Virtual HDR Mic#") && action->isEnabled();
    }));
    EXPECT_NE(entry(*menu, "Reset Time Counter\tF3"), nullptr) << "the segment commands follow";
    menu->hide();
    const uint64_t maps = player.mapCount();
    large->trigger();
    ASSERT_TRUE(waitFor([&] { return player.mapCount() > maps && player.idle(); }));
    EXPECT_EQ(pointer.targets().placedHoleCount(), 1);
    EXPECT_EQ(panel.transport().state(), app::PlaybackState::Paused);
    EXPECT_TRUE(peakAt(kWeak));

    // A left click: the listening point there.
    const QPoint weak = pointer.viewPixelOf(kWeak.x_m, kWeak.y_m);
    QTest::mouseClick(&view, Qt::LeftButton, {}, weak);
    const app::PlanePoint expected = pointer.planeAt(weak);
    EXPECT_NEAR(pointer.targets().listeningX(), expected.x, 1e-4);
    EXPECT_NEAR(pointer.targets().listeningY(), expected.y, 1e-4);
    window.close();
}

} // namespace
} // namespace sonavirex::ui
