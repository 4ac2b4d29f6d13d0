// The map view's mouse and menu in the real window over the emulated array
// and the real engine, offscreen: the brightest overlay pixel lies where the
// transform puts the loudest source; a click there moves the listening point
// to that source's grid cell; a large black hole placed there from the
// context menu leaves the second source the loudest; a virtual microphone
// added from the menu is drawn where it was placed; zoom steps keep the
// transform and the picture together.
#include "app/live/live_device.h"
#include "app/mapview/map_markers.h"
#include "support/manual_tick_source.h"
#include "support/temp_folder.h"
#include "tools/cli/overlay_picture.h"
#include "tools/cli/render_options.h"
#include "tools/cli/snapshot_writer.h"
#include "ui/form_halcyra.h"
#include "ui/form_video_calibration.h"
#include "ui/listening_panel.h"
#include "ui/map_interaction.h"
#include "ui/map_view.h"
#include "window_test_support.h"

#include <QContextMenuEvent>
#include <QDir>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <cmath>

#include <gtest/gtest.h>

namespace sonavirex::ui {
namespace {

using test::application;
using test::mapsArrived;
using test::reddestPixel;
using test::waitFor;

// Plane coordinates of the two sources, in metres at the 2 m source distance. The quiet source is
// in the opposite quadrant from the loud one.
constexpr double kLoudX = 0.8; // a quarter of the width from the left
constexpr double kLoudY = -0.45;
constexpr double kQuietX = -0.7;
constexpr double kQuietY = 0.35;
// The engine's map grid is 96 × 54 cells. Pixel tolerances below are one cell of the view.
constexpr int kGridX = 96;
constexpr int kGridY = 54;
constexpr double kCellX_m = 2 * 1.6 / kGridX;
constexpr double kCellY_m = 2 * 0.9 / kGridY;

// A session clock that moves only when the test advances its ticks.
class SessionClock final : public app::ClockPort {
public:
    int64_t nowTicks() const override { return ticks.nowTicks(); }
    sonavirex::test::ManualTickSource ticks;
};

// Both sources are noise at z = 2 m. The quiet one copies the loud one, then takes half the level
// and another seed, so the two signals differ and the loud one gives the peak.
app::LiveSessionOptions twoSources() {
    app::LiveSessionOptions options = test::knownSourceOptions();
    device::SceneSource loud;
    loud.signal.kind = array::TestSignalKind::Noise;
    loud.signal.level = app::kLiveSourceLevel;
    loud.signal.seed = 11;
    loud.path.start = {kLoudX, kLoudY, 2.0};
    device::SceneSource quiet = loud;
    quiet.signal.level = app::kLiveSourceLevel * 0.5;
    quiet.signal.seed = 23;
    quiet.path.start = {kQuietX, kQuietY, 2.0};
    options.scene = app::sourcesScene(*options.layout, {loud, quiet});
    return options;
}

// Returns the first action whose text matches exactly, or null when there is no menu or no match.
// Callers assert on null.
QAction* menuAction(QMenu* menu, const QString& caption) {
    if (menu == nullptr) {
        return nullptr;
    }
    for (QAction* action : menu->actions()) {
        if (action->text() == caption) {
            return action;
        }
    }
    return nullptr;
}

// Saves a grab only when the build defines the artefact folder. Otherwise the casts silence the
// unused-parameter warnings.
void saveArtefact(TMapView& view, const char* name) {
#ifdef SONAVIREX_ARTEFACT_DIR
    QDir().mkpath(SONAVIREX_ARTEFACT_DIR);
    view.grab().save(QString(SONAVIREX_ARTEFACT_DIR) + "/" + name);
#else
    (void)view;
    (void)name;
#endif
}

class MapInteraction : public ::testing::Test {
protected:
    void SetUp() override {
        application();
        window_ = std::make_unique<TFormHalcyra>(twoSources(), &clock_);
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        window_->startSession();
        // Each poll moves the clock one timer period until real time runs, then leaves it still,
        // so the automatic start's pause can pass.
        ASSERT_TRUE(waitFor([&] {
            if (!window_->controller().realTimeRunning()) {
                clock_.ticks.advanceMs(TFormHalcyra::kMainTimerMs);
            }
            return mapsArrived(*window_, 6);
        }));
    }
    void TearDown() override { window_.reset(); }

    // Counts from the engine's latest peak frame, so it waits for maps that come after this call
    // and not for ones already shown.
    bool moreMaps(uint64_t count) {
        const uint64_t seen = window_->session().engineHost().lastPeak().frame;
        return waitFor([&] { return mapsArrived(*window_, seen + count); });
    }
    // Converted to RGB32 so pixels compare as plain QRgb values.
    QImage shot() {
        return window_->mapView().grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    // Sends the context-menu event straight to the view, with its global position, so the
    // interaction builds its menu for that point without a real right button.
    void rightClick(QPoint at) {
        TMapView& view = window_->mapView();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, view.mapToGlobal(at));
        QApplication::sendEvent(&view, &event);
    }

    SessionClock clock_;
    std::unique_ptr<TFormHalcyra> window_;
};

TEST_F(MapInteraction, ClickListensAtTheSourceAndAHoleThereLeavesTheOtherSource) {
    TMapView& view = window_->mapView();
    TMapInteraction& interaction = window_->mapInteraction();
    ASSERT_TRUE(moreMaps(2));

    // The brightest pixel is where the transform puts the loud source.
    const QPoint expected = interaction.viewPixelOf(kLoudX, kLoudY);
    // One grid cell in view pixels, plus one pixel for rounding. For a 960 px wide view that is 10
    // + 1 = 11 px.
    const double cell_x = double(view.width()) / kGridX;
    const double cell_y = double(view.height()) / kGridY;
    const QPoint peak = reddestPixel(shot());
    EXPECT_NEAR(peak.x(), expected.x(), cell_x + 1) << view.width() << "x" << view.height();
    EXPECT_NEAR(peak.y(), expected.y(), cell_y + 1);

    // A click there: the listening point moves to the source's grid cell.
    QTest::mouseMove(&view, peak);
    // The move before the click puts the cursor on the point, as a real user's pointer would be.
    QTest::mouseClick(&view, Qt::LeftButton, {}, peak);
    const std::optional<array::MicPosition> point =
        window_->session().engineHost().listeningPlan().point;
    ASSERT_TRUE(point.has_value());
    // The listening point snaps to a grid cell, so it may differ from the source by up to one cell
    // size.
    EXPECT_NEAR(point->x, kLoudX, kCellX_m);
    EXPECT_NEAR(point->y, kLoudY, kCellY_m);
    // And the level readout follows the cursor.
    ASSERT_TRUE(moreMaps(1));
    // After one more map, a one-pixel move is enough to refresh the readout, which then ends in "
    // dB".
    QTest::mouseMove(&view, peak + QPoint(1, 0));
    EXPECT_TRUE(interaction.levelText().endsWith(" dB")) << interaction.levelText().toStdString();

    // A large hole there from the context menu: the quiet source is now the peak.
    rightClick(peak);
    QAction* hole = menuAction(interaction.contextMenu(), "Add Black Hole (Large)");
    ASSERT_NE(hole, nullptr);
    // The hole item must be both present and enabled at that point before it is triggered.
    ASSERT_TRUE(hole->isEnabled());
    hole->trigger();
    // Triggering an action does not close the popup, so it is closed here and the next right-click
    // starts with a fresh menu.
    interaction.contextMenu()->close();
    EXPECT_EQ(interaction.targets().placedHoleCount(), 1);
    // Four maps give the engine time to apply the hole before the peak is read.
    ASSERT_TRUE(moreMaps(4));
    const app::MapPeak after = window_->session().engineHost().lastPeak();
    // Two cells of slack, because the peak the engine reports falls on a grid cell near the quiet
    // source.
    EXPECT_NEAR(after.x_m, kQuietX, 2 * kCellX_m) << after.x_m << "," << after.y_m;
    EXPECT_NEAR(after.y_m, kQuietY, 2 * kCellY_m);
    saveArtefact(view, "map-hole.png");

    // Deleting it from the menu brings the loud source back.
    rightClick(peak);
    QAction* del = menuAction(interaction.contextMenu(), "Delete Black Hole");
    ASSERT_NE(del, nullptr);
    ASSERT_TRUE(del->isEnabled());
    del->trigger();
    interaction.contextMenu()->close();
    EXPECT_EQ(interaction.targets().placedHoleCount(), 0);
    ASSERT_TRUE(moreMaps(4));
    const app::MapPeak back = window_->session().engineHost().lastPeak();
    // Only x is checked. The loud source's x differs from the quiet one's by 1.5 m, so x alone
    // tells which source holds the peak.
    EXPECT_NEAR(back.x_m, kLoudX, 2 * kCellX_m);
}

TEST_F(MapInteraction, VirtualMicrophoneFromTheMenuIsPlacedAndDrawnThere) {
    TMapView& view = window_->mapView();
    TMapInteraction& interaction = window_->mapInteraction();
    // The view pixel the current transform gives for the quiet source's plane position.
    const QPoint at = interaction.viewPixelOf(kQuietX, kQuietY);
    rightClick(at);
    QAction* add = menuAction(interaction.contextMenu(), "Add Virtual HDR Mic#0");
    ASSERT_NE(add, nullptr);
    ASSERT_TRUE(add->isEnabled());
    add->trigger();
    interaction.contextMenu()->close();
    const std::vector<app::PlacedMic> mics = interaction.targets().virtualMics();
    ASSERT_EQ(mics.size(), 1u);
    EXPECT_NEAR(mics[0].x_m, kQuietX, kCellX_m);
    EXPECT_NEAR(mics[0].y_m, kQuietY, kCellY_m);
    // The new microphone, number 0, becomes the one being listened to.
    EXPECT_EQ(interaction.targets().listenedVirtualMic(), 0);
    // The plan keeps it: a change of the listening controls does not drop it.
    window_->listeningPanel().setListeningPoint(0.1f, 0.1f);
    EXPECT_EQ(interaction.targets().virtualMics().size(), 1u);

    // Its ring is drawn around the point (the white disc's edge is black).
    interaction.pointer().setDirectional(false);
    ASSERT_TRUE(waitFor([&] {
        const QImage image = shot();
        const QRgb p = image.pixel(at + QPoint(0, -7));
        return qRed(p) > 240 && qGreen(p) > 240 && qBlue(p) > 240;
    })) << "a white marker pixel beside the point";
    saveArtefact(view, "map-markers.png");

    // The delete item names it only near it.
    rightClick(at + QPoint(1, 1));
    QAction* del = menuAction(interaction.contextMenu(), "Delete Virtual HDR Mic#0");
    ASSERT_NE(del, nullptr);
    EXPECT_TRUE(del->isEnabled());
    del->trigger();
    interaction.contextMenu()->close();
    EXPECT_TRUE(interaction.targets().virtualMics().empty());
}

TEST_F(MapInteraction, ZoomStepsKeepPixelsAndPlaneTogether) {
    TMapView& view = window_->mapView();
    TMapInteraction& interaction = window_->mapInteraction();
    // Zoom steps 1, 1.5 and 2. Each one waits for two new maps before comparing pixels.
    for (const double step : {1.0, 1.5, 2.0}) {
        SCOPED_TRACE(step);
        interaction.setZoomStep(step);
        ASSERT_TRUE(moreMaps(2));
        const QPoint expected = interaction.viewPixelOf(kLoudX, kLoudY);
        // At higher zoom the loud source can lie outside the view, and then there is nothing to
        // compare.
        if (!view.rect().contains(expected)) {
            continue; // panned out of sight
        }
        const QPoint peak = reddestPixel(shot());
        // The tolerance grows with the zoom: one cell scaled by the step, plus 2 px. For step 2 on
        // a 960 px wide view that is 2 × 10 + 2 = 22 px.
        EXPECT_NEAR(peak.x(), expected.x(), step * double(view.width()) / kGridX + 2);
        EXPECT_NEAR(peak.y(), expected.y(), step * double(view.height()) / kGridY + 2);
    }
    // Turning zoom off is checked through the zoom object the interaction owns.
    interaction.setZoomOn(false);
    EXPECT_FALSE(interaction.zoom().on());
}

// One frame with markers: the window's picture at 1:1 and the headless
// tool's snapshot of the same frame, with the markers of the same holes and
// microphones given as its options, have every pixel equal.
TEST_F(MapInteraction, WindowAndCliSnapshotDrawTheSameMarkers) {
    TMapView& view = window_->mapView();
    TMapInteraction& interaction = window_->mapInteraction();
    app::MapTargets& targets = interaction.targets();
    // Two virtual microphones, numbers 0 and 1, and two holes of different sizes are placed
    // straight on the targets, without the menu.
    ASSERT_TRUE(targets.addVirtualMic(0, -0.4f, 0.2f));
    ASSERT_TRUE(targets.addVirtualMic(1, 0.3f, -0.1f));
    // placeHole returns a positive value when it succeeds, checked here for both holes.
    ASSERT_GT(targets.placeHole(float(kLoudX), float(kLoudY), false, engine::BlackHoleSize::Large),
              0);
    ASSERT_GT(targets.placeHole(-1.2f, -0.6f, false, engine::BlackHoleSize::Small), 0);
    targets.listenToVirtualMic(-1); // nothing blinks

    ASSERT_TRUE(moreMaps(2));
    // At the composed size of 288 × 162 the view draws 1:1, so its grab can be compared pixel for
    // pixel with the snapshot.
    const QSize size = view.composed().size();
    ASSERT_EQ(size, QSize(288, 162));
    view.setFixedSize(size);
    ASSERT_TRUE(waitFor([&] { return view.size() == size; }));
    // One more map after the resize, so the frame copied next is drawn at the fixed size.
    ASSERT_TRUE(moreMaps(1));
    // The frame is copied and the view grabbed one after the other with nothing run in between, so
    // both show the same frame.
    const app::OverlayFrame frame = view.frame();
    const QImage shot = view.grab().toImage().convertToFormat(QImage::Format_RGB32);

    cli::RenderOptions options;
    // Sizes are given as numbers: 3 for the Large hole and 1 for the Small one, at the same
    // positions as placed above.
    options.holes = {{kLoudX, kLoudY, 3}, {-1.2f, -0.6f, 1}};
    // The snapshot's projection uses the known-source session's half-field tangents and base
    // distance, which are the ones the window's map uses.
    const engine::EngineSettings& settings = test::knownSourceOptions().settings;
    app::MapCalibration calibration;
    calibration.halfFieldX = settings.halfFieldTanX;
    calibration.halfFieldY = settings.halfFieldTanY;
    cli::OverlayPicture picture;
    // The microphones go in with z = 0, in the same order as their numbers 0 and 1.
    picture.setMarkers(options.markers({{-0.4f, 0.2f, 0.0f}, {0.3f, -0.1f, 0.0f}}), calibration,
                       settings.baseDistance_m);
    ASSERT_TRUE(picture.compose(frame));
    sonavirex::test::TempFolder folder;
    cli::SnapshotWriter snapshots(folder.path(), 1.0);
    std::string error;
    ASSERT_TRUE(snapshots.write(picture, error)) << error;
    const QImage png =
        QImage(QString::fromStdString(snapshots.lastPath())).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(png.size(), shot.size());
    int differing = 0;
    int white = 0;
    for (int y = 0; y < png.height(); ++y) {
        for (int x = 0; x < png.width(); ++x) {
            differing += png.pixel(x, y) != shot.pixel(x, y) ? 1 : 0;
            // Pure white pixels come from the markers. More than 100 shows they were drawn at all.
            white += png.pixel(x, y) == qRgb(255, 255, 255) ? 1 : 0;
        }
    }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(white, 100) << "the markers are there";
    saveArtefact(view, "map-window-markers.png");
}

// The calibration window: clicking each object and then where its sound
// shows, for four objects, and Calc moves the map so every sound shows on
// its object; Reset brings the first map back.
TEST_F(MapInteraction, CalibrationFromClicksPutsSoundsOnTheirObjects) {
    // The calibration window is opened through the map interaction, which also takes the clicks on
    // the view.
    TMapView& view = window_->mapView();
    TMapInteraction& interaction = window_->mapInteraction();
    TFormVideoCalibration* form = interaction.openCalibration();
    ASSERT_NE(form, nullptr);
    // Opening it again returns the same form, not a second window.
    EXPECT_EQ(interaction.openCalibration(), form) << "one window";
    // With no clicks yet the grid has one row and Calc is disabled.
    EXPECT_FALSE(form->calcButton().isEnabled());
    EXPECT_EQ(form->grid().rowCount(), 1);

    const app::MapViewGeometry now = interaction.viewGeometry();
    // The target calibration: the current one with scale 1.2 and offsets 0.03 and -0.05. Objects
    // are drawn through it, and the fit must find it again.
    app::MapCalibration truth = now.calibration();
    truth.scaleX = 1.2f;
    truth.scaleY = 1.2f;
    truth.offsetX = 0.03f;
    truth.offsetY = -0.05f;
    const app::MapViewGeometry camera(now.boxWidth(), now.boxHeight(), now.viewZoom(),
                                      now.distance(), truth);
    // planeToPixel gives pixels inside the map box, so the box origin is added to get view pixels.
    const QPoint origin = interaction.boxOrigin();
    const double objects[][2] = {{0.6, 0.2}, {-0.9, 0.4}, {0.4, -0.6}, {-0.2, -0.3}};
    std::vector<QPoint> object_pixels;
    for (const auto& o : objects) {
        const app::ViewPixel p = camera.planeToPixel(o[0], o[1]);
        const QPoint object(int(std::lround(p.x)) + origin.x(), int(std::lround(p.y)) + origin.y());
        object_pixels.push_back(object);
        // Each object takes two clicks: first where the object is, then where its sound shows
        // under the current transform.
        QTest::mouseClick(&view, Qt::LeftButton, {}, object);
        QTest::mouseClick(&view, Qt::LeftButton, {}, interaction.viewPixelOf(o[0], o[1]));
    }
    // Four objects with two clicks each make 8 points in the calibration.
    EXPECT_EQ(form->calibration().count(), 8);
    EXPECT_EQ(form->grid().rowCount(), 4);
    // Column 1 shows a pixel position, so its text holds a parenthesis.
    EXPECT_TRUE(form->grid().item(0, 1)->text().contains('(')) << "x(px)";
    ASSERT_TRUE(form->calcButton().isEnabled());
    form->calcButton().click();
    EXPECT_TRUE(form->report().contains("average 4:")) << form->report().toStdString();
    // The fit must recover the target scale within 0.02 and the offsets within 0.005.
    EXPECT_NEAR(interaction.calibration().scaleX, 1.2, 0.02);
    EXPECT_NEAR(interaction.calibration().offsetX, 0.03, 0.005);
    EXPECT_NEAR(interaction.calibration().offsetY, -0.05, 0.005);
    // After Calc each sound lies within 3 px of its object, so the map now matches the camera.
    for (size_t i = 0; i < object_pixels.size(); ++i) {
        const QPoint sound = interaction.viewPixelOf(objects[i][0], objects[i][1]);
        EXPECT_NEAR(sound.x(), object_pixels[i].x(), 3);
        EXPECT_NEAR(sound.y(), object_pixels[i].y(), 3);
    }
    form->grab().save(QString(SONAVIREX_ARTEFACT_DIR) + "/calibration-window.png");
    saveArtefact(view, "map-calibrated.png");

    // Reset returns scale 1 and offset 0, clears the points and disables Calc again.
    form->resetButton().click();
    EXPECT_EQ(interaction.calibration().scaleX, 1.0f);
    EXPECT_EQ(interaction.calibration().offsetX, 0.0f);
    EXPECT_EQ(form->calibration().count(), 0);
    EXPECT_FALSE(form->calcButton().isEnabled());
    form->close();
    // The window goes away after close returns, so the test waits for the interaction's pointer to
    // become null.
    EXPECT_TRUE(waitFor([&] { return interaction.calibrationWindow() == nullptr; }));
}

// Calc sends the corrected microphone geometry to the engine: live
// acquisition stops and the engine is rebuilt with the geometry the fit gave;
// Reset rebuilds it with the geometry the window opened with.
TEST_F(MapInteraction, CalcRebuildsTheEngineWithTheCorrectedGeometry) {
    TMapView& view = window_->mapView();
    TMapInteraction& interaction = window_->mapInteraction();
    app::SessionController& controller = window_->controller();
    // Copies the microphone positions while inside the engine callback, so the vector outlives the
    // access to the engine.
    const auto engine_geometry = [&] {
        std::vector<array::MicPosition> mics;
        window_->session().engineHost().withEngine([&](const engine::AcousticEngine& engine) {
            for (int m = 0; m < engine.geometry().micCount(); ++m) {
                mics.push_back(engine.geometry().position(m));
            }
        });
        return mics;
    };
    // Exact float equality is used: the engine must hold exactly the fitted or the opened
    // positions.
    const auto same = [](const std::vector<array::MicPosition>& a,
                         const std::vector<array::MicPosition>& b) {
        if (a.size() != b.size()) {
            return false;
        }
        for (size_t i = 0; i < a.size(); ++i) {
            if (a[i].x != b[i].x || a[i].y != b[i].y || a[i].z != b[i].z) {
                return false;
            }
        }
        return true;
    };
    // The geometry the window opened with, which Reset must later restore.
    const std::vector<array::MicPosition> opened = engine_geometry();
    ASSERT_FALSE(opened.empty());
    ASSERT_TRUE(controller.realTimeRunning());

    TFormVideoCalibration* form = interaction.openCalibration();
    ASSERT_NE(form, nullptr);
    // Sounds shown turned by 3 degrees and scaled by 1.1 from their objects.
    const app::MapViewGeometry now = interaction.viewGeometry();
    const QPoint origin = interaction.boxOrigin();
    // Three degrees in radians, about 0.0524.
    const double turn = 3.0 * 3.14159265358979 / 180.0;
    const double objects[][2] = {{0.6, 0.2}, {-0.9, 0.4}, {0.4, -0.6}, {-0.2, -0.3}};
    for (const auto& o : objects) {
        // Each object is turned by 3° and scaled by 1.1. For (0.6, 0.2) that gives sx ≈ 1.1 ×
        // (0.5992 − 0.0105) ≈ 0.648 and sy ≈ 1.1 × (0.0314 + 0.1997) ≈ 0.254.
        const double sx = 1.1 * (o[0] * std::cos(turn) - o[1] * std::sin(turn));
        const double sy = 1.1 * (o[0] * std::sin(turn) + o[1] * std::cos(turn));
        // Here the object pixel comes from the current geometry, and only the sound is moved.
        const app::ViewPixel object = now.planeToPixel(o[0], o[1]);
        QTest::mouseClick(&view, Qt::LeftButton, {},
                          QPoint(int(std::lround(object.x)) + origin.x(),
                                 int(std::lround(object.y)) + origin.y()));
        QTest::mouseClick(&view, Qt::LeftButton, {}, interaction.viewPixelOf(sx, sy));
    }
    ASSERT_TRUE(form->calcButton().isEnabled());
    // Computes the fit directly, to have the geometry the button is expected to send to the
    // engine.
    const app::CalibrationOutcome fit = form->calibration().calc();
    ASSERT_TRUE(fit.applied);
    ASSERT_EQ(fit.geometry.size(), opened.size());
    ASSERT_FALSE(same(fit.geometry, opened)) << "the fit moves the microphones";

    form->calcButton().click();
    // The rebuild finishes off the window's thread, so the test waits until the controller is idle
    // and the engine holds exactly the fitted positions.
    EXPECT_TRUE(waitFor([&] {
        return !controller.busy() && same(engine_geometry(), fit.geometry);
    })) << "the engine is rebuilt with the corrected geometry";
    EXPECT_FALSE(controller.realTimeRunning()) << "live acquisition is switched off";

    form->resetButton().click();
    // Reset also goes through a rebuild, after which the opened positions must be back exactly.
    EXPECT_TRUE(waitFor([&] { return !controller.busy() && same(engine_geometry(), opened); }))
        << "Reset rebuilds with the geometry the window opened with";
    form->close();
    EXPECT_TRUE(waitFor([&] { return interaction.calibrationWindow() == nullptr; }));
}

} // namespace
} // namespace sonavirex::ui
