// The desktop source on a real X server (Xvfb, started by ctest): a pattern
// of four coloured quarters drawn on the screen is recorded for a few
// seconds through the X server's grabber into a file, and the file read back
// shows the same quarters. The screen is one pixel taller than even, so the
// capture is rounded down to an even height at the screen's edge.

#include "app/export/export_rules.h"
#include "app/export/screen_export.h"
#include "support/temp_folder.h"
#include "video/capture/desktop_grabber.h"
#include "video/decode/sequential_frame_reader.h"

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

// Last: Xlib's macros (None, Bool, Status) would clash with the headers above.
#include <X11/Xlib.h>

namespace sonavirex::app {
namespace {

struct Quarter {
    int column, row;
    unsigned long rgb;
};
constexpr Quarter kQuarters[] = {
    {0, 0, 0xFF0000}, {1, 0, 0x00FF00}, {0, 1, 0x0000FF}, {1, 1, 0xFFFFFF}};

// Four windows filling the screen, one colour each, kept while it lives.
class PatternOnScreen {
public:
    explicit PatternOnScreen(Display* display) : display_(display) {
        const int screen = DefaultScreen(display_);
        width_ = DisplayWidth(display_, screen);
        height_ = DisplayHeight(display_, screen);
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        for (const Quarter& q : kQuarters) {
            attributes.background_pixel = q.rgb;
            const Window w = XCreateWindow(
                display_, RootWindow(display_, screen), q.column * width_ / 2, q.row * height_ / 2,
                unsigned(width_ / 2 + 1), unsigned(height_ / 2 + 1), 0, CopyFromParent, InputOutput,
                CopyFromParent, CWBackPixel | CWOverrideRedirect, &attributes);
            XMapRaised(display_, w);
            windows_.push_back(w);
        }
        XSync(display_, False);
    }
    ~PatternOnScreen() {
        for (const Window w : windows_) {
            XDestroyWindow(display_, w);
        }
        XSync(display_, False);
    }
    int width() const { return width_; }
    int height() const { return height_; }

private:
    Display* display_;
    std::vector<Window> windows_;
    int width_ = 0;
    int height_ = 0;
};

TEST(DesktopExport, APatternOnTheScreenReadsBackFromTheFile) {
    if (std::getenv("SONAVIREX_XVFB") == nullptr) {
        GTEST_SKIP() << "runs on its own X server only (ctest starts it with xvfb-run)";
    }
    const std::string name = video::DesktopGrabber::currentDisplay();
    Display* display = XOpenDisplay(name.c_str());
    ASSERT_NE(display, nullptr) << name;
    auto pattern = std::make_unique<PatternOnScreen>(display);
    // Drawn before anything is grabbed.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    constexpr int kRate = 15;
    video::DesktopGrabber grabber;
    std::string error;
    ASSERT_TRUE(grabber.open(name, 0, 0, 0, 0, kRate, false, error)) << error;
    EXPECT_EQ(grabber.width(), pattern->width());
    EXPECT_EQ(grabber.height(), pattern->height());
    const CaptureRect rect = captureRect(CaptureRect{0, 0, grabber.width(), grabber.height()},
                                         grabber.width(), grabber.height(), 1.0);
    EXPECT_EQ(rect.height, pattern->height() / 2 * 2);

    test::TempFolder folder;
    ScreenExport exporter;
    ScreenExportSettings settings;
    settings.path = folder.file("EXPORT.mp4");
    settings.width = rect.width;
    settings.height = rect.height;
    settings.frame_rate = kRate;
    settings.sound = false;
    ASSERT_TRUE(exporter.start(settings, error)) << error;
    ASSERT_TRUE(grabber.start([&](const uint32_t* pixels, int w, int h, int stride) {
        exporter.pushFrame(pixels, w, h, stride);
    }));
    std::this_thread::sleep_for(std::chrono::seconds(3));
    grabber.stop();
    const ScreenExportResult result = exporter.stop();
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_GT(grabber.frames(), 0);
    pattern.reset();
    XCloseDisplay(display);

    video::SequentialFrameReader frames;
    ASSERT_TRUE(frames.open(result.path, error)) << error;
    ASSERT_TRUE(frames.pictureAt(2.0));
    ASSERT_EQ(frames.width(), rect.width);
    ASSERT_EQ(frames.height(), rect.height);
    for (const Quarter& q : kQuarters) {
        SCOPED_TRACE(q.rgb);
        const int x = rect.width / 4 + q.column * rect.width / 2;
        const int y = rect.height / 4 + q.row * rect.height / 2;
        const uint8_t* bgr = frames.bgr() + (size_t(y) * size_t(rect.width) + size_t(x)) * 3;
        EXPECT_NEAR(bgr[2], int((q.rgb >> 16) & 0xFF), 24);
        EXPECT_NEAR(bgr[1], int((q.rgb >> 8) & 0xFF), 24);
        EXPECT_NEAR(bgr[0], int(q.rgb & 0xFF), 24);
    }
}

} // namespace
} // namespace sonavirex::app
