// The desktop source on a real X server (Xvfb, started by ctest): a pattern
// of four coloured quarters drawn on the screen is recorded for a few
// seconds through the X server's grabber into a file, and the file read back
// shows the same quarters. The screen is one pixel taller than even, so the
// capture is rounded down to an even height at the screen's edge. The
// pointer is drawn by us (the grabber's own cursor is off): a button pressed
// through XTest shows the click indicator's colour around the pointer in the
// file, and the cursor's shadow darkens the picture beside it only when on.

#include "app/export/export_rules.h"
#include "app/export/screen_export.h"
#include "support/recorded_pointer.h"
#include "support/temp_folder.h"
#include "video/capture/desktop_grabber.h"
#include "video/decode/sequential_frame_reader.h"

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

// Last: Xlib's macros (None, Bool, Status) would clash with the headers above.
#include "support/x_pointer_input.h"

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

void pause(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The whole screen recorded while `during` runs; the file's path.
std::string recordDesktop(const std::string& display, const video::PointerLook& look,
                          const std::string& path, const std::function<void()>& during) {
    constexpr int kRate = 15;
    video::DesktopGrabber grabber;
    std::string error;
    EXPECT_TRUE(grabber.open(display, 0, 0, 0, 0, kRate, true, error)) << error;
    grabber.setPointerLook(look);
    ScreenExport exporter;
    ScreenExportSettings settings;
    settings.path = path;
    settings.width = grabber.width() / 2 * 2;
    settings.height = grabber.height() / 2 * 2;
    settings.frame_rate = kRate;
    settings.sound = false;
    if (!exporter.start(settings, error)) {
        ADD_FAILURE() << error;
        return "";
    }
    EXPECT_TRUE(grabber.start([&](const uint32_t* pixels, int w, int h, int stride) {
        exporter.pushFrame(pixels, w, h, stride);
    }));
    during();
    grabber.stop();
    const ScreenExportResult result = exporter.stop();
    EXPECT_TRUE(result.ok) << result.error;
    return result.path;
}

TEST(DesktopExport, ThePointerIsDrawnWithItsShadowAndTheClickIndicator) {
    if (std::getenv("SONAVIREX_XVFB") == nullptr) {
        GTEST_SKIP() << "runs on its own X server only (ctest starts it with xvfb-run)";
    }
    const std::string name = video::DesktopGrabber::currentDisplay();
    Display* display = XOpenDisplay(name.c_str());
    ASSERT_NE(display, nullptr) << name;
    if (!test::hasXTest(display)) {
        XCloseDisplay(display);
        GTEST_SKIP() << "the X server has no XTest to press a button with";
    }
    auto pattern = std::make_unique<PatternOnScreen>(display);
    // The pointer in the middle of the white quarter.
    const int x = pattern->width() * 3 / 4;
    const int y = pattern->height() * 3 / 4;
    test::warpPointer(display, x, y);
    pause(200);

    test::TempFolder folder;
    const auto press = [&](bool down) { test::pressButton(display, 1, down); };
    const std::string clicked =
        recordDesktop(name, video::PointerLook{true, true, true}, folder.file("clicked.mp4"), [&] {
            pause(500);
            press(true);
            pause(700);
            press(false);
            pause(500);
        });
    const std::string plain = recordDesktop(name, video::PointerLook{true, false, true},
                                            folder.file("plain.mp4"), [] { pause(600); });
    const std::string bare_path = recordDesktop(name, video::PointerLook{false, false, false},
                                                folder.file("bare.mp4"), [] { pause(600); });
    pattern.reset();
    XCloseDisplay(display);
    ASSERT_FALSE(clicked.empty());
    ASSERT_FALSE(plain.empty());
    ASSERT_FALSE(bare_path.empty());

    // The frames once the screen shows (the first may still be black): the
    // darkness near the pointer in the first of them, and how many show the
    // indicator.
    struct Seen {
        int darkness = -1;
        int before_press = -1; // indicator points in that first frame
        int pressed_frames = 0;
    };
    const auto look = [&](const std::string& path) {
        Seen seen;
        std::string error;
        video::SequentialFrameReader frames;
        EXPECT_TRUE(frames.open(path, error)) << error;
        if (!frames.isOpen() || frames.frameRate() <= 0.0) {
            return seen;
        }
        test::forEachPicture(frames, [&] {
            if (!test::isWhite(test::pixelAt(frames, x - 60, y))) {
                return;
            }
            const int points = test::indicatorPoints(frames, x, y);
            if (seen.darkness < 0) {
                seen.darkness = test::darknessNear(frames, x, y);
                seen.before_press = points;
            }
            seen.pressed_frames += points >= 8 ? 1 : 0;
        });
        return seen;
    };
    const Seen with_shadow = look(clicked);
    const Seen without_shadow = look(plain);
    ASSERT_GE(with_shadow.darkness, 0) << "the screen never showed";
    ASSERT_GE(without_shadow.darkness, 0) << "the screen never showed";
    EXPECT_LE(with_shadow.before_press, 2);
    EXPECT_GE(with_shadow.pressed_frames, 3);
    EXPECT_EQ(without_shadow.pressed_frames, 0);
    // The cursor is drawn in both; its shadow only in the first.
    EXPECT_GT(without_shadow.darkness, 2000);
    EXPECT_GT(with_shadow.darkness, without_shadow.darkness + 2000)
        << with_shadow.darkness << " with the shadow, " << without_shadow.darkness << " without";
    // Nothing of the pointer when it is not drawn: the device draws none.
    const Seen bare = look(bare_path);
    ASSERT_GE(bare.darkness, 0) << "the screen never showed";
    EXPECT_LT(bare.darkness, 1000);
}

} // namespace
} // namespace sonavirex::app
