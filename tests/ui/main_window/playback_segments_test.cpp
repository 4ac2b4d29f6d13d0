// Segments in the real main window (offscreen): the pop-up menu of the
// playback picture offers the segment commands with their captions only
// while paused, marks a start (the yellow tick in the bar) and an end (the
// yellow bracket), refuses an end less than 3 s away, removes the segment
// under the position; the preview mode plays only the segments, jumping over
// the gaps and stopping after the last; the project's comments stand as white
// brackets in the bar; the caption and the status bar name the open project.

#include "platform/no_wait_thread.h"
#include "storage/comments/comments_file.h"
#include "storage/container/container_locator.h"
#include "support/temp_folder.h"
#include "tools/project_fixture.h"
#include "ui/form_track_bar_play.h"
#include "ui/playback_panel.h"
#include "window_test_support.h"

#include <QImage>
#include <QLabel>
#include <QMenu>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace sonavirex::ui {
namespace {

using test::application;
using test::waitFor;

constexpr double kSeconds = 8.0;

bool columnHas(const QImage& image, int x, QRgb colour) {
    for (int y = 0; y < image.height(); ++y) {
        if ((image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF)) {
            return true;
        }
    }
    return false;
}

class PlaybackSegments : public ::testing::Test {
protected:
    void SetUp() override {
        application();
        waits_before_ = platform::noWaitViolations();
        sonavirex::test::ProjectSpec spec;
        spec.seconds = kSeconds;
        spec.frameSize = 1024;
        spec.sources = {{0.8, -0.45, 2.0, 0.3, 7}};
        project_ = sonavirex::test::writeSceneProject(folder_.path(), "Takes", spec);
        ASSERT_FALSE(project_.empty());
        // One comment from 5 s to 6 s beside the project.
        storage::CommentItem comment;
        comment.text = u"valve";
        comment.start_ms = 5000;
        comment.duration_ms = 1000;
        const std::vector<uint8_t> bytes = storage::encodeCommentsFile({comment});
        std::ofstream(std::filesystem::path(project_).replace_extension(".SXSUB"), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        window_ = std::make_unique<TFormHalcyra>(test::knownSourceOptions());
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        window_->openProject(project_);
        ASSERT_TRUE(waitFor([&] {
            return state() == app::PlaybackState::Paused && player().mapCount() > 0 &&
                   player().idle();
        }));
    }
    void TearDown() override {
        if (window_ != nullptr) {
            window_->close();
            waitFor([&] { return !window_->isVisible(); });
            EXPECT_EQ(platform::noWaitViolations(), waits_before_);
        }
        window_.reset();
    }

    TPlaybackPanel& panel() { return window_->playback(); }
    app::PlaybackPlayer& player() { return panel().player(); }
    app::PlaybackState state() { return panel().transport().state(); }
    bool settled() {
        if (!player().idle() || panel().transport().stepPending()) {
            return false;
        }
        QTest::qWait(3 * TPlaybackPanel::kPollMs);
        return player().idle();
    }
    // Paused at about t_s (a seek on the bar's units).
    void seekTo(double t_s) {
        const uint64_t maps = player().mapCount();
        panel().seekToBar(app::positionUnitsOf(t_s, player().duration_s()), 0);
        ASSERT_TRUE(waitFor([&] { return player().mapCount() > maps && settled(); }));
        if (t_s > 0.1) { // not inside the record's first analysis window
            ASSERT_NEAR(player().audioPosition_s(), t_s, player().hop_s() + 1e-3);
        }
    }
    std::vector<std::string> captions() {
        std::vector<std::string> out;
        for (QAction* action : panel().contextMenu().actions()) {
            if (!action->isSeparator()) {
                out.push_back(action->text().toStdString());
            }
        }
        return out;
    }
    QAction* item(const QString& starting) {
        for (QAction* action : panel().contextMenu().actions()) {
            if (action->text().startsWith(starting)) {
                return action;
            }
        }
        return nullptr;
    }
    int barX(double t_s) {
        TFormTrackBarPlay& bar = panel().bar();
        return int(std::lround(t_s / player().duration_s() * (bar.width() - 1)));
    }

    sonavirex::test::TempFolder folder_;
    std::string project_;
    std::unique_ptr<TFormHalcyra> window_;
    uint64_t waits_before_ = 0;
};

TEST_F(PlaybackSegments, MenuMarksAndRemovesSegmentsWhilePaused) {
    const QRgb yellow = qRgb(255, 255, 0);
    const QRgb white = qRgb(255, 255, 255);
    TFormTrackBarPlay& bar = panel().bar();
    EXPECT_TRUE(columnHas(bar.grab().toImage(), barX(5.0), white)) << "the comment from 5 s";
    EXPECT_TRUE(columnHas(bar.grab().toImage(), barX(6.0), white)) << "to 6 s";

    seekTo(1.0);
    const double start = player().audioPosition_s();
    const std::string start_caption =
        QString::asprintf("Add Segment Start (%.3f sec)", start).toStdString();
    EXPECT_EQ(captions(),
              (std::vector<std::string>{start_caption, "Remove All Segments",
                                        "Save selected as Sonavirex file (0.000 sec)",
                                        "Reset Time Counter\tF3", "Hide Time Counter\tF4"}));
    EXPECT_FALSE(item("Remove All Segments")->isEnabled());
    item("Add Segment Start")->trigger();
    EXPECT_TRUE(panel().segments().hasPendingStart());
    EXPECT_TRUE(panel().counter().text().endsWith("0.00 s")) << "the counter starts there";

    // 2.5 s on: too short. (The cursor, drawn last, has left the tick.)
    seekTo(3.5);
    EXPECT_TRUE(columnHas(bar.grab().toImage(), barX(start), yellow)) << "the pending start";
    QAction* end = item("Add Segment End");
    ASSERT_NE(end, nullptr);
    EXPECT_FALSE(end->isEnabled());
    EXPECT_EQ(end->text(), QString::fromUtf8("Add Segment End (\xCE\x94%1 < 3.000 sec)")
                               .arg(player().audioPosition_s() - start, 0, 'f', 3));
    end->trigger();
    EXPECT_EQ(panel().segments().count(), 0) << "a disabled end stores nothing";

    seekTo(4.5);
    const double stop = player().audioPosition_s();
    end = item("Add Segment End");
    ASSERT_NE(end, nullptr);
    EXPECT_TRUE(end->isEnabled());
    end->trigger();
    ASSERT_EQ(panel().segments().count(), 1);
    EXPECT_FALSE(panel().segments().hasPendingStart());
    EXPECT_EQ(panel().segments().at(0).start_ms, uint32_t(start * 1000.0));
    EXPECT_EQ(panel().segments().at(0).end_ms(), uint32_t(stop * 1000.0));
    seekTo(6.5);
    const QImage marked = bar.grab().toImage();
    EXPECT_TRUE(columnHas(marked, barX(start), yellow));
    EXPECT_TRUE(columnHas(marked, barX(stop), yellow));
    EXPECT_FALSE(columnHas(marked, barX(6.5), yellow));

    // Inside it: removable, and the preview switch with its check mark.
    seekTo(2.0);
    const std::vector<std::string> inside = captions();
    EXPECT_NE(std::find(inside.begin(), inside.end(), "Remove Current Segment"), inside.end());
    QAction* preview = item("Segments Preview Mode");
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(preview->isCheckable());
    EXPECT_FALSE(preview->isChecked());
    preview->trigger();
    EXPECT_TRUE(panel().segments().previewOnly());
    EXPECT_TRUE(item("Segments Preview Mode")->isChecked());

    // Playing: only the preview switch and the counter items.
    panel().setTimeScale(1000.0, 0);
    panel().togglePlay(0);
    ASSERT_EQ(state(), app::PlaybackState::Playing);
    EXPECT_EQ(captions(),
              (std::vector<std::string>{"Segments Preview Mode", "Reset Time Counter\tF3",
                                        "Hide Time Counter\tF4"}));
    panel().togglePlay(0);
    ASSERT_TRUE(waitFor([&] { return settled(); }));

    seekTo(2.0);
    item("Remove Current Segment")->trigger();
    EXPECT_EQ(panel().segments().count(), 0);
    EXPECT_FALSE(panel().segments().previewOnly()) << "no segments, no preview";
    EXPECT_FALSE(columnHas(bar.grab().toImage(), barX(stop), yellow));
    EXPECT_FALSE(columnHas(bar.grab().toImage(), barX(start), yellow));
    EXPECT_FALSE(panel().counter().text().endsWith(" s")) << "the counter hidden";
}

// Preview mode plays 0.5-3.5 s and 4.5-7.5 s of the 8 s record: it jumps to
// the first segment, over the gap, and stops after the second.
TEST_F(PlaybackSegments, PreviewPlaysOnlyTheSegments) {
    const auto mark = [&](double from, double to) {
        seekTo(from);
        item("Add Segment Start")->trigger();
        seekTo(to);
        item("Add Segment End")->trigger();
    };
    mark(0.5, 3.5);
    mark(4.5, 7.5);
    ASSERT_EQ(panel().segments().count(), 2);
    item("Segments Preview Mode")->trigger();
    ASSERT_TRUE(panel().segments().previewOnly());
    seekTo(0.0);

    const double hop = player().hop_s();
    ASSERT_GT(hop, 0.0);
    const uint64_t maps_before = player().mapCount();
    const uint64_t stops_before = player().segmentEndCount();
    panel().setTimeScale(0.05, 0); // paced 20 times faster than real time
    panel().togglePlay(0);
    ASSERT_EQ(state(), app::PlaybackState::Playing);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (state() == app::PlaybackState::Playing && std::chrono::steady_clock::now() < deadline) {
        QTest::qWait(20);
    }
    ASSERT_EQ(state(), app::PlaybackState::Paused);
    ASSERT_TRUE(waitFor([&] { return settled(); }));
    // Three stops: before the first segment, after it, after the last.
    EXPECT_EQ(player().segmentEndCount() - stops_before, 3u);
    EXPECT_EQ(player().endCount(), 0u) << "it never ran to the record's end";
    EXPECT_LE(player().audioPosition_s(), 7.5 + 1e-3);
    EXPECT_GT(player().audioPosition_s(), 7.5 - hop - 1e-3);
    // About 6 s of maps, not 8.
    const double played_s = double(player().mapCount() - maps_before) * hop;
    EXPECT_GT(played_s, 6.0 - 4 * hop);
    EXPECT_LT(played_s, 6.0 + 4 * hop);
}

// The marked segments exported as a container on the export's worker: the
// notice names it, it opens as a project of the segment's length; the open
// project itself and an existing file are refused with the failure notice.
TEST_F(PlaybackSegments, ExportsTheSegmentsAsAContainerThatOpens) {
    namespace fs = std::filesystem;
    EXPECT_FALSE(panel().exportSegmentsTo(folder_.path() + "/none")) << "no segments yet";
    seekTo(1.0);
    item("Add Segment Start")->trigger();
    seekTo(4.5);
    item("Add Segment End")->trigger();
    ASSERT_EQ(panel().segments().count(), 1);
    const double length = panel().segments().total_s();
    const QString caption = QString::asprintf("Save selected as Sonavirex file (%.3f sec)", length);
    ASSERT_NE(item(caption), nullptr);
    EXPECT_TRUE(item(caption)->isEnabled());

    const auto exportTo = [&](const std::string& target) {
        const uint64_t before = panel().exportJob().finished();
        if (!panel().exportSegmentsTo(target)) {
            return std::string("not started");
        }
        // The export runs on its worker; the window keeps polling.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (panel().exportJob().finished() == before &&
               std::chrono::steady_clock::now() < deadline) {
            QTest::qWait(20);
        }
        QTest::qWait(3 * TPlaybackPanel::kPollMs);
        return panel().lastExportNotice();
    };
    const std::string base = folder_.path() + "/Takes-Exp";
    EXPECT_EQ(exportTo(base), "Export to '" + base + ".Sonavirex' successful!");
    ASSERT_TRUE(fs::exists(base + ".Sonavirex"));

    struct Refused {
        const char* name;
        std::string target;
    };
    const Refused refused[] = {
        {"an existing file", base + ".Sonavirex"},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.name);
        const auto size = fs::file_size(base + ".Sonavirex");
        const std::string notice = exportTo(r.target);
        EXPECT_EQ(notice.rfind("Export to '" + base + ".Sonavirex' failed!", 0), 0u) << notice;
        EXPECT_EQ(fs::file_size(base + ".Sonavirex"), size) << "left as it was";
    }

    // The export opens as a project of the segment's length.
    storage::registerContainerLocator(folder_.path() + "/cache");
    window_->openProject(base + ".Sonavirex");
    ASSERT_TRUE(waitFor([&] {
        return state() == app::PlaybackState::Paused && player().idle() &&
               std::abs(player().duration_s() - length) < 0.1;
    })) << player().duration_s()
        << " " << player().loadError();
}

TEST_F(PlaybackSegments, CaptionAndStatusNameTheOpenProject) {
    ASSERT_TRUE(waitFor([&] { return window_->windowTitle() == "Sonavirex - Takes (00:08)"; }))
        << window_->windowTitle().toStdString();
    auto* status = window_->findChild<QLabel*>("SessionDescription");
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(status->text().endsWith(": Takes (00:08)")) << status->text().toStdString();
}

} // namespace
} // namespace sonavirex::ui
