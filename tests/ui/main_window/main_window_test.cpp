// The real main window over the emulated array and the real engine, on Qt's
// offscreen platform: the map shows the source where it projects, F5/F7 start
// and stop real time, tips come and go by their display time.
#include "platform/tick_clock.h"
#include "ui/console_view.h"
#include "ui/form_halcyra.h"
#include "ui/map_view.h"
#include "ui/notification_tips.h"
#include "window_test_support.h"

#include <QFrame>
#include <QLabel>
#include <QTest>
#include <QToolButton>
#include <atomic>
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

// The steady clock, which a test can move ahead to pass display times.
class ShiftedClock final : public app::ClockPort {
public:
    int64_t nowTicks() const override { return platform::steadyTicks() + shift.load(); }
    std::atomic<int64_t> shift{0};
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
        // The start-up chain ends in the automatic start of real time.
        ASSERT_TRUE(waitFor([&] { return mapsArrived(*window_, 6); }));
    }
    void TearDown() override { window_.reset(); }

    ShiftedClock clock_;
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
    clock_.shift += platform::ticksFromMs(2000);
    QTest::qWait(100);
    EXPECT_TRUE(has_real_time_tip());
    clock_.shift += platform::ticksFromMs(1100);
    EXPECT_TRUE(waitFor([&] { return !has_real_time_tip(); }));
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
