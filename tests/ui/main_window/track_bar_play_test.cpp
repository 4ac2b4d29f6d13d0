// The playback bar offscreen: the level curve, segment and comment brackets
// where their times lie, the cursor, the drag label and the seek a release
// asks for.

#include "app/playback/playback_transport.h"
#include "ui/form_track_bar_play.h"
#include "window_test_support.h"

#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

namespace sonavirex::ui {
namespace {

using test::application;

// Only the RGB bits are compared, because the alpha byte is masked off; any one pixel in the
// column is enough.
bool columnHas(const QImage& image, int x, QRgb colour) {
    for (int y = 0; y < image.height(); ++y) {
        if ((image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF)) {
            return true;
        }
    }
    return false;
}

TEST(TrackBarPlay, DrawsCurveBracketsAndCursor) {
    application();
    TFormTrackBarPlay bar;
    // 401 pixels over 100 s gives 4 px per second from x = 0 to x = 400, so a time t lies at
    // column 4·t.
    bar.resize(401, TFormTrackBarPlay::kBarHeight);
    bar.setDuration(100.0);
    std::vector<float> levels(1000, 1.0f);
    bar.loadLevelCurve(levels.data(), levels.size(), 1.0f);
    app::SegmentList segments;
    // 10 s and 30 s fall at columns 40 and 120.
    segments.appendRaw(app::Segment{10000, 20000}); // 10-30 s
    // The start at 50 s has no end yet, so it is drawn as a single yellow bracket at column 200.
    segments.addStart(50.0);
    bar.setSegments(segments);
    bar.setComments({{70.0, 80.0}});
    // A quarter of the position range falls at column 100.
    bar.setPosition(app::kPositionUnits / 4, 0);
    const QImage image = bar.grab().toImage();
    ASSERT_EQ(image.width(), 401);

    const QRgb yellow = qRgb(255, 255, 0);
    const QRgb white = qRgb(255, 255, 255);
    const QRgb silver = qRgb(192, 192, 192);
    EXPECT_TRUE(columnHas(image, 40, yellow)) << "segment start at 10 s";
    EXPECT_TRUE(columnHas(image, 120, yellow)) << "segment end at 30 s";
    EXPECT_TRUE(columnHas(image, 200, yellow)) << "pending start at 50 s";
    // Column 240 is 60 s, and no bracket lies there.
    EXPECT_FALSE(columnHas(image, 240, yellow));
    EXPECT_TRUE(columnHas(image, 280, white)) << "comment from 70 s";
    EXPECT_TRUE(columnHas(image, 320, white)) << "to 80 s";
    // Column 300 is 75 s, clear of every bracket, so the silver there comes from the all-ones
    // level curve.
    EXPECT_TRUE(columnHas(image, 300, silver)) << "the level curve";
    EXPECT_TRUE(columnHas(image, 100, qRgb(255, 64, 64))) << "the cursor at a quarter";
}

TEST(TrackBarPlay, DragShowsTheLabelAndTheReleaseAsksForTheSeek) {
    application();
    TFormTrackBarPlay bar;
    bar.resize(401, TFormTrackBarPlay::kBarHeight);
    // 3725 s is 1 h 2 min 5 s, so column 200, at half the width, is 1862.5 s; this is shown
    // rounded as "31:03".
    bar.setDuration(3725.0); // 1h02:05
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    uint32_t asked = 0;
    int seeks = 0;
    bar.setSeekHandler([&](uint32_t units) {
        asked = units;
        ++seeks;
    });
    // The drag starts at column 100 and ends at column 200, the middle of the bar.
    QTest::mousePress(&bar, Qt::LeftButton, {}, QPoint(100, 10));
    QTest::mouseMove(&bar, QPoint(200, 10));
    EXPECT_EQ(bar.dragLabel().toStdString(), "31:03 / 1h02:05");
    EXPECT_EQ(seeks, 0) << "nothing moves before the release";
    QTest::mouseRelease(&bar, Qt::LeftButton, {}, QPoint(200, 10));
    EXPECT_EQ(seeks, 1);
    // The release asks once for the position under the mouse at that moment, half the range, and
    // the bar's own position moves there too.
    EXPECT_EQ(asked, app::kPositionUnits / 2);
    EXPECT_EQ(bar.position(), app::kPositionUnits / 2);
    EXPECT_TRUE(bar.dragLabel().isEmpty());
}

} // namespace
} // namespace sonavirex::ui
