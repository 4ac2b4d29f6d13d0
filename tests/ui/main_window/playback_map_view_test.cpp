// The record's map in the real window (offscreen) with a recorded project of
// one source at a known point: the level beside the cursor over the source
// is the map's peak level and falls away from it; after a zoom step from the
// picture's menu, a pan with the middle button and a new calibration (set
// on the live map, followed by the record's), the reddest pixel of the
// painted view lies where planeToPixel puts the source, and the readout
// there is still the peak.
#include "support/temp_folder.h"
#include "tools/project_fixture.h"
#include "ui/map_interaction.h"
#include "ui/playback_map_interaction.h"
#include "ui/playback_panel.h"
#include "ui/project_open_menu.h"
#include "window_test_support.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QTest>
#include <cmath>

#include <gtest/gtest.h>

namespace sonavirex::ui {
namespace {

using test::application;
using test::reddestPixel;
using test::waitFor;

const sonavirex::test::ScenePoint kSource{-0.45, -0.2, 2.0, 0.25, 11};

// "-12.3 dB" -> -12.3; NaN for anything else.
double readoutDb(const QString& text) {
    if (!text.endsWith(" dB")) {
        return std::nan("");
    }
    bool ok = false;
    const double value = text.chopped(3).toDouble(&ok);
    return ok ? value : std::nan("");
}

class PlaybackMapView : public ::testing::Test {
protected:
    void SetUp() override {
        application();
        sonavirex::test::ProjectSpec spec;
        spec.seconds = 1.0;
        spec.frameSize = 1024;
        spec.sources = {kSource};
        project_ = sonavirex::test::writeSceneProject(folder_.path(), "One", spec);
        ASSERT_FALSE(project_.empty());
        window_ = std::make_unique<TFormHalcyra>(test::knownSourceOptions());
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        window_->openProject(project_);
        ASSERT_TRUE(waitFor([&] { return pausedWithMap(); }));
    }
    void TearDown() override {
        if (window_) {
            window_->close();
        }
        window_.reset();
    }

    TPlaybackPanel& panel() { return window_->playback(); }
    bool pausedWithMap() {
        return window_->projectMenu().pending() == 0 &&
               panel().transport().state() == app::PlaybackState::Paused &&
               panel().player().mapCount() > 0 && panel().player().idle();
    }
    QImage shot() {
        return panel().mapView().grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    // The level beside the cursor with the mouse at a pixel of the view.
    double readoutAt(QPoint pixel) {
        QTest::mouseMove(&panel().mapView(), pixel);
        return readoutDb(panel().mapInteraction().levelText());
    }
    // The source's brightest pixel lies within a grid cell (as drawn now) of
    // where the transform puts it, and the readout there is the peak level.
    void expectSourceWherePredicted(const char* stage) {
        SCOPED_TRACE(stage);
        TPlaybackMapInteraction& pointer = panel().mapInteraction();
        TPlaybackMapView& view = panel().mapView();
        const app::PlaybackPeak peak = panel().player().lastPeak();
        const app::MapViewGeometry geometry = pointer.viewGeometry();
        const double scale = geometry.viewZoom();
        const double cell_x =
            double(geometry.boxWidth()) * scale * geometry.calibration().scaleX / peak.width;
        const double cell_y =
            double(geometry.boxHeight()) * scale * geometry.calibration().scaleY / peak.height;
        const QPoint expected = pointer.viewPixelOf(kSource.x_m, kSource.y_m);
        ASSERT_TRUE(view.rect().contains(expected)) << expected.x() << "," << expected.y();
        const QPoint red = reddestPixel(shot());
        EXPECT_NEAR(red.x(), expected.x(), cell_x + 2) << view.width() << "x" << view.height();
        EXPECT_NEAR(red.y(), expected.y(), cell_y + 2);
        EXPECT_NEAR(readoutAt(expected), peak.level_db, 1.0);
    }

    sonavirex::test::TempFolder folder_;
    std::string project_;
    std::unique_ptr<TFormHalcyra> window_;
};

TEST_F(PlaybackMapView, ReadoutAndSourceFollowZoomPanAndCalibration) {
    TPlaybackMapInteraction& pointer = panel().mapInteraction();
    TPlaybackMapView& view = panel().mapView();
    const app::PlaybackPeak peak = panel().player().lastPeak();

    expectSourceWherePredicted("as opened");
    // Far from the source (the opposite corner of the plane) the map is quieter.
    const double far = readoutAt(pointer.viewPixelOf(-kSource.x_m * 1.6, -kSource.y_m * 3.0));
    EXPECT_LT(far, peak.level_db - 3.0);
    // Outside the view the readout goes.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&view, &leave);
    EXPECT_TRUE(pointer.levelText().isEmpty());

    // A zoom step from the picture's menu (the zoom button goes down).
    const QPoint centre = view.rect().center();
    QContextMenuEvent menu_event(QContextMenuEvent::Mouse, centre, view.mapToGlobal(centre));
    QApplication::sendEvent(&view, &menu_event);
    ASSERT_NE(pointer.contextMenu(), nullptr);
    QAction* step = nullptr;
    for (QAction* action : pointer.contextMenu()->actions()) {
        step = action->text() == "x1.50" ? action : step;
    }
    ASSERT_NE(step, nullptr);
    pointer.contextMenu()->hide();
    step->trigger();
    ASSERT_TRUE(pointer.zoom().on());
    EXPECT_DOUBLE_EQ(pointer.zoom().boxZoom(), 1.5);
    expectSourceWherePredicted("zoomed x1.5");

    // A pan with the middle button: the box moves by the mouse's displacement.
    const QPoint origin = pointer.boxOrigin();
    QTest::mousePress(&view, Qt::MiddleButton, {}, centre);
    QTest::mouseMove(&view, centre + QPoint(25, 15));
    QTest::mouseRelease(&view, Qt::MiddleButton, {}, centre + QPoint(25, 15));
    EXPECT_NE(pointer.boxOrigin(), origin);
    expectSourceWherePredicted("panned");

    // A calibration set on the live map places the record's map as well.
    app::MapCalibration calibration;
    calibration.scaleX = 0.8f;
    calibration.scaleY = 0.85f;
    calibration.offsetX = 0.06f;
    calibration.offsetY = -0.04f;
    window_->mapInteraction().setCalibration(calibration);
    EXPECT_EQ(pointer.calibration(), calibration);
    expectSourceWherePredicted("calibrated");

    // The wheel moves the record map's range.
    const float range = panel().player().renderState().range_db.load();
    QWheelEvent wheel(QPointF(centre), QPointF(view.mapToGlobal(centre)), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&view, &wheel);
    EXPECT_FLOAT_EQ(panel().player().renderState().range_db.load(), range + 0.25f);
}

} // namespace
} // namespace sonavirex::ui
