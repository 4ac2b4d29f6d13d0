// The real main window over the emulated array and the real engine, on Qt's
// offscreen platform: the map shows the source where it projects, the same
// pixels as the headless tool's snapshot of the same frame, F5/F7 start and
// stop real time, tips come and go by their display time, the status bar
// counts the audio lost on the way.
#include "app/live/live_device.h"
#include "app/live/live_session.h"
#include "array/layouts/array_layouts.h"
#include "platform/tick_clock.h"
#include "support/manual_tick_source.h"
#include "support/temp_folder.h"
#include "tools/cli/overlay_picture.h"
#include "tools/cli/snapshot_writer.h"
#include "ui/console_view.h"
#include "ui/form_halcyra.h"
#include "ui/map_view.h"
#include "ui/notification_tips.h"
#include "window_test_support.h"

#include <QFrame>
#include <QLabel>
#include <QTest>
#include <QToolButton>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

namespace sonavirex::ui {
namespace {

using test::application;
using test::knownSourceOptions;
using test::mapsArrived;
using test::waitFor;

// The session's clock: it stands still until the test moves it. The
// controller's deadlines (first telemetry, first picture, the pause before
// the automatic start) pass only as far as the test moves it.
class ManualSessionClock final : public app::ClockPort {
public:
    int64_t nowTicks() const override { return ticks.nowTicks(); }
    sonavirex::test::ManualTickSource ticks;
};

std::vector<QString> visibleTips(QWidget& window) {
    std::vector<QString> texts;
    for (QFrame* box : window.findChildren<QFrame*>("NotificationTip")) {
        if (box->isVisible()) {
            texts.push_back(box->findChild<QLabel*>("TipText")->text());
        }
    }
    return texts;
}

class MainWindow : public ::testing::Test {
protected:
    void SetUp() override {
        application();
        window_ = std::make_unique<TFormHalcyra>(knownSourceOptions(), &clock_);
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        window_->startSession();
        // The start-up chain ends in the automatic start of real time after a
        // pause on the session clock: the clock moves one timer period per
        // turn until real time runs, and stands still from then on.
        ASSERT_TRUE(waitFor([&] {
            if (!window_->controller().realTimeRunning()) {
                clock_.ticks.advanceMs(TFormHalcyra::kMainTimerMs);
            }
            return mapsArrived(*window_, 6);
        }));
    }
    void TearDown() override { window_.reset(); }

    ManualSessionClock clock_;
    std::unique_ptr<TFormHalcyra> window_;
};

TEST_F(MainWindow, MapShowsTheSourceWhereItProjects) {
    EXPECT_GE(window_->width(), TFormHalcyra::kMinClientWidth);
    EXPECT_GE(window_->height(), TFormHalcyra::kMinClientHeight);
    const uint64_t seen = window_->session().engineHost().lastPeak().frame;
    ASSERT_TRUE(waitFor([&] { return mapsArrived(*window_, seen + 2); }));
    QTest::qWait(50);

    const QImage shot = window_->mapView().grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_GT(shot.width(), 96);
    int best_x = 0;
    int best_y = 0;
    int best = -1000;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            const QRgb p = shot.pixel(x, y);
            const int score = qRed(p) - qGreen(p) - qBlue(p);
            if (score > best) {
                best = score;
                best_x = x;
                best_y = y;
            }
        }
    }
    EXPECT_GT(best, 200) << "a red pixel";
    const double cell_x = shot.width() / 96.0;
    const double cell_y = shot.height() / 54.0;
    EXPECT_NEAR(best_x, shot.width() * 0.25, cell_x + 1) << shot.width() << "x" << shot.height();
    EXPECT_NEAR(best_y, shot.height() * 0.25, cell_y + 1) << shot.width() << "x" << shot.height();
    EXPECT_TRUE(window_->statusText().startsWith("real time"))
        << window_->statusText().toStdString();
}

// The map view at 1:1 and the headless tool's snapshot of the frame the view
// showed (the same camera picture and map values) have every pixel equal, for
// the keyed blend at full opacity and the additive one below it.
TEST_F(MainWindow, MapViewShowsTheSamePixelsAsTheCliSnapshot) {
    TMapView& view = window_->mapView();
    for (const int track_bar : {0, 127}) {
        SCOPED_TRACE(track_bar);
        window_->session().engineHost().renderState().setTransparencyFromTrackBar(track_bar);
        const uint64_t seen = window_->session().engineHost().lastPeak().frame;
        ASSERT_TRUE(waitFor([&] { return mapsArrived(*window_, seen + 2); }));
        // The maps arrived on the engine's side; on a busy machine the
        // window's refresh for them may come a little later.
        ASSERT_TRUE(waitFor([&] { return view.frame().alpha() == 255 - track_bar; }));
        const QSize size = view.composed().size();
        ASSERT_EQ(size, QSize(288, 162));
        view.setFixedSize(size);
        ASSERT_TRUE(waitFor([&] { return view.size() == size; }));

        // Nothing runs between the copy and the grab: the view cannot
        // refresh in between.
        const app::OverlayFrame frame = view.frame();
        const QImage shot = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_TRUE(frame.hasPicture());
        EXPECT_EQ(frame.alpha(), 255 - track_bar);

        cli::OverlayPicture picture;
        ASSERT_TRUE(picture.compose(frame));
        sonavirex::test::TempFolder folder;
        cli::SnapshotWriter snapshots(folder.path(), 1.0);
        std::string error;
        ASSERT_TRUE(snapshots.write(picture, error)) << error;
        const QImage png = QImage(QString::fromStdString(snapshots.lastPath()))
                               .convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(png.size(), shot.size());
        // The camera picture alone, to see that the map changed it.
        std::vector<uint32_t> bare(size_t(size.width()) * size_t(size.height()));
        engine::composeOverlay(
            frame.picture(), {}, 255, {},
            engine::PixelSurface{bare.data(), size.width(), size.height(), size.width()});
        int differing = 0;
        int mapped = 0;
        for (int y = 0; y < png.height(); ++y) {
            for (int x = 0; x < png.width(); ++x) {
                const QRgb p = png.pixel(x, y);
                differing += p != shot.pixel(x, y) ? 1 : 0;
                mapped += p != bare[size_t(y * size.width() + x)] ? 1 : 0;
            }
        }
        EXPECT_EQ(differing, 0);
        EXPECT_GT(mapped, 100) << "the map lies over the picture";
    }
}

TEST_F(MainWindow, F7StopsAndF5StartsRealTime) {
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    app::SessionController& controller = window_->controller();
    QTest::keyClick(window_.get(), Qt::Key_F7);
    ASSERT_TRUE(waitFor([&] { return !controller.busy(); }));
    EXPECT_FALSE(controller.realTimeRunning());
    EXPECT_FALSE(window_->realTimeButton().isChecked());

    QTest::keyClick(window_.get(), Qt::Key_F5);
    ASSERT_TRUE(waitFor([&] { return !controller.busy(); }));
    EXPECT_TRUE(controller.realTimeRunning());
    EXPECT_TRUE(window_->realTimeButton().isChecked());
    // F5 again while running does nothing (no restart, no new engine).
    const uint64_t generation = window_->controller().engineGeneration();
    QTest::keyClick(window_.get(), Qt::Key_F5);
    EXPECT_FALSE(controller.busy());
    EXPECT_TRUE(window_->controller().realTimeRunning());
    EXPECT_EQ(window_->controller().engineGeneration(), generation);
    const uint64_t seen = window_->session().engineHost().lastPeak().frame;
    EXPECT_TRUE(waitFor([&] { return mapsArrived(*window_, seen + 2); }));
}

TEST_F(MainWindow, TipShowsUntilItsDisplayTimeHasPassed) {
    // The automatic start said so in a tip for 3 s, and in the console.
    const auto has_real_time_tip = [&] {
        for (const QString& text : visibleTips(*window_)) {
            if (text.startsWith("Acoustic Camera: Real Time")) {
                return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(has_real_time_tip());
    EXPECT_NE(
        std::string(window_->console().buffer().text().text()).find("Acoustic Camera: Real Time"),
        std::string::npos);
    int64_t hide_at = 0;
    for (const TipEntry& entry : window_->tips().stack().entries()) {
        if (entry.text.starts_with("Acoustic Camera: Real Time")) {
            hide_at = entry.hide_at;
        }
    }
    // Since the tip came, the clock moved only while real time was still
    // starting (the fixture moves it until the stream runs).
    const int64_t left = hide_at - clock_.nowTicks();
    ASSERT_GT(left, 0);
    EXPECT_LE(left, platform::ticksFromMs(3000));

    clock_.ticks.advance(left - 1);
    QTest::qWait(100); // the 25 ms timer has had its turns
    EXPECT_TRUE(has_real_time_tip());
    clock_.ticks.advance(1);
    EXPECT_TRUE(waitFor([&] { return !has_real_time_tip(); }));
}

TEST_F(MainWindow, StatusBarAndConsoleCountTheAudioLostOnTheWay) {
    app::LiveDevice& device = window_->session().device();
    device::EmulatedArray& array = device.emulator();
    const device::EmulatorCounters counters = array.counters();
    ASSERT_EQ(counters.clock_starts, 1u) << "block numbers count from the one start";
    const uint64_t filled = device.receiveStats().join.blocks_filled;
    array.injectPacketFault(
        {device::PacketFaultKind::Drop, 0, static_cast<uint32_t>(counters.blocks + 20)});
    ASSERT_TRUE(waitFor([&] { return device.receiveStats().join.blocks_filled > filled; }));

    // Stopped, the totals stand still: the status bar shows them all.
    window_->controller().stopRealTime();
    ASSERT_TRUE(waitFor(
        [&] { return !window_->controller().busy() && !window_->controller().realTimeRunning(); }));
    const QLabel* losses = window_->findChild<QLabel*>("ReceiveLosses");
    ASSERT_NE(losses, nullptr);
    EXPECT_TRUE(waitFor([&] {
        return losses->toolTip().toStdString() == app::receiveLossText(device.receiveStats());
    })) << losses->toolTip().toStdString();
    const device::ReceiveStats stats = device.receiveStats();
    EXPECT_TRUE(losses->text().contains(QString::number(stats.join.blocks_filled)))
        << losses->text().toStdString();
    // And the console says what real time lost when it stopped.
    EXPECT_TRUE(waitFor([&] {
        return std::string(window_->console().buffer().text().text()).find("audio gaps: ") !=
               std::string::npos;
    }));
}

// Run under Xvfb by ctest (see CMakeLists.txt): saves the window as people see it.
TEST(MainWindowScreen, SavesAScreenshot) {
    if (std::getenv("SONAVIREX_SCREENSHOT_NO_XVFB") != nullptr) {
        GTEST_SKIP() << "xvfb-run is not installed";
    }
    const char* path = std::getenv("SONAVIREX_SCREENSHOT");
    if (path == nullptr) {
        GTEST_SKIP() << "runs under Xvfb only";
    }
    application();
    app::LiveSessionOptions options = knownSourceOptions();
    options.video_width = 640;
    options.video_height = 360;
    TFormHalcyra window(options);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.startSession();
    ASSERT_TRUE(waitFor([&] { return mapsArrived(window, 8); }));
    QTest::qWait(200);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ASSERT_TRUE(window.grab().save(path, "PNG")) << path;
    EXPECT_TRUE(std::filesystem::file_size(path) > 1000);
}

} // namespace
} // namespace sonavirex::ui
