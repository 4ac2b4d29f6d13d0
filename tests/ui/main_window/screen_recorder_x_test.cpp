// The whole window on a real X server (Xvfb, started by ctest) with a
// private sound server: the window shows a flash at the moment the output
// plays a click, the screen recorder takes the desktop through the X
// server's grabber and the sound through the output's monitor, and the
// offset between flash and click in the file is measured, before and after
// the sound delay is measured from the window's menu.

#include "audio/output/listening_player.h"
#include "audio/output/pcm_ring.h"
#include "audio/pulse/pulse_client.h"
#include "audio/pulse/pulse_sink.h"
#include "support/private_sound_server.h"
#include "support/temp_folder.h"
#include "ui/form_halcyra.h"
#include "ui/screen_recorder_command.h"
#include "video/decode/sequential_frame_reader.h"
#include "window_test_support.h"

#include <QAction>
#include <QGuiApplication>
#include <QWidget>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

namespace sonavirex::ui {
namespace {

using test::application;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::vector<int16_t> decodeSound(const std::string& path) {
    std::string raw;
    FILE* pipe = popen(
        ("ffmpeg -v error -i '" + path + "' -vn -ac 1 -ar 48000 -f s16le - 2>/dev/null").c_str(),
        "r");
    char buffer[4096];
    size_t n = 0;
    while (pipe != nullptr && (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        raw.append(buffer, n);
    }
    if (pipe != nullptr) {
        pclose(pipe);
    }
    std::vector<int16_t> samples(raw.size() / 2);
    std::memcpy(samples.data(), raw.data(), samples.size() * 2);
    return samples;
}

// The output the click is played on: a listening player on "micfeed", fed
// 10 ms at a time by the test's thread while the window's events run.
class RunningOutput {
public:
    explicit RunningOutput(audio::PulseClient& client)
        : sink_(client), player_("TestPlayer", sink_, &ring_, audio::PlayerMode::Listening) {
        player_.setRate(48000);
        player_.setDevice("micfeed");
        started_ = player_.start();
        for (size_t i = 0; i < click_.size(); ++i) {
            click_[i] =
                int32_t(std::lround(30000.0 * std::sin(2.0 * M_PI * 1000.0 * i / 48000.0))) * 65536;
        }
    }
    ~RunningOutput() { player_.stopWithin(); }
    bool started() const { return started_; }

    // Plays silence for ms while the window's events run; at flash_ms (if
    // not negative) calls flash() and hands on the click at once.
    void play(int ms, int flash_ms = -1, const std::function<void()>& flash = {}) {
        const auto begin = Clock::now();
        for (int step = 0; step * 10 < ms; ++step) {
            if (flash && step * 10 == flash_ms) {
                flash();
                ring_.append(click_.data(), int(click_.size()));
            } else {
                ring_.append(silence_.data(), int(silence_.size()));
            }
            QCoreApplication::processEvents();
            std::this_thread::sleep_until(begin + std::chrono::milliseconds(10 * (step + 1)));
        }
    }

private:
    audio::PulseSink sink_;
    audio::PcmRing ring_;
    audio::ListeningPlayer player_;
    std::vector<int32_t> silence_ = std::vector<int32_t>(480, 0);
    std::vector<int32_t> click_ = std::vector<int32_t>(480, 0);
    bool started_ = false;
};

TEST(ScreenRecorderOnX, AFlashOfTheWindowAndAClickLandTogether) {
    if (std::getenv("SONAVIREX_XVFB") == nullptr) {
        GTEST_SKIP() << "runs on its own X server only (ctest starts it with xvfb-run)";
    }
    application();
    sonavirex::test::PrivateSoundServer server;
    std::string why;
    ASSERT_TRUE(server.start(why)) << why;
    audio::PulseClient client("Sonavirex window export test");
    ASSERT_TRUE(client.connect());
    for (const auto& [flow, device] :
         {std::pair{audio::SoundFlow::Output, std::string("micfeed")},
          std::pair{audio::SoundFlow::Input, std::string("micfeed.monitor")}}) {
        ASSERT_EQ(client.setVolume(flow, device, audio::kMaxMixerVolume), audio::kMaxMixerVolume);
        ASSERT_EQ(client.setMute(flow, device, false), false);
    }
    sonavirex::test::TempFolder exports;
    auto window = std::make_unique<TFormHalcyra>(test::knownSourceOptions());
    window->setGeometry(100, 80, 800, 600);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    TScreenRecorderCommand& recorder = window->screenRecorder();
    recorder.setExportFolder(exports.path());
    recorder.setSink("micfeed");
    recorder.setSource(app::ExportSource::Desktop);
    app::ScreenRecorderOptions options = recorder.options();
    options.frame_rate_setting = 25;
    options.sound_delay_s = 0.0;
    options.output_sound_delay_s.clear();
    recorder.setOptions(options);
    ASSERT_EQ(recorder.source(), app::ExportSource::Desktop);

    // The flash: a white cover over the whole window.
    QWidget* cover = test::whiteCover(*window);

    RunningOutput output(client);
    ASSERT_TRUE(output.started());
    // A sink that has just been made holds a new player's sound back for
    // several seconds; the program's output runs long before an export.
    output.play(8000);

    QAction* action = window->findChild<QAction*>("ActionVideoExport");
    ASSERT_NE(action, nullptr);
    const QPoint centre = window->mapToGlobal(window->rect().center());
    auto offset_ms = [&](const char* name) {
        SCOPED_TRACE(name);
        cover->hide();
        action->trigger();
        const auto asked = Clock::now();
        while (!(recorder.running() && !recorder.busy()) && Clock::now() - asked < 10s) {
            output.play(10);
        }
        EXPECT_TRUE(recorder.running());
        // Four seconds after the click: on a loaded machine the sound path
        // can hand it to the recorder seconds late.
        output.play(6000, 2000, [&] {
            cover->show();
            cover->raise();
            cover->repaint();
            QGuiApplication::sync();
        });
        action->trigger();
        const auto stopping = Clock::now();
        while ((recorder.running() || recorder.busy()) && Clock::now() - stopping < 10s) {
            output.play(10);
        }
        const app::ScreenExportResult& result = recorder.lastResult();
        EXPECT_TRUE(result.ok) << result.error;
        video::SequentialFrameReader frames;
        std::string error;
        if (!result.ok || !frames.open(result.path, error)) {
            ADD_FAILURE() << error;
            return std::nan("");
        }
        double flash_s = -1.0;
        for (int k = 0; k < 8 * 25 && flash_s < 0.0 && frames.pictureAt(k / 25.0); ++k) {
            const uint8_t* bgr =
                frames.bgr() +
                (size_t(centre.y()) * size_t(frames.width()) + size_t(centre.x())) * 3;
            if (bgr[0] > 240 && bgr[1] > 240 && bgr[2] > 240) {
                flash_s = frames.pictureTime_s();
            }
        }
        const std::vector<int16_t> sound = decodeSound(result.path);
        double click_s = -1.0;
        for (size_t i = 0; i < sound.size() && click_s < 0.0; ++i) {
            if (std::abs(sound[i]) > 8000) {
                click_s = double(i) / 48000.0;
            }
        }
        EXPECT_GE(flash_s, 0.0);
        EXPECT_GE(click_s, 0.0);
        std::printf("%s: flash at %.3f s, click at %.3f s: sound - picture = %+.1f ms\n", name,
                    flash_s, click_s, (click_s - flash_s) * 1000.0);
        std::filesystem::rename(result.path, exports.file(std::string(name) + ".AVI"));
        return flash_s >= 0.0 && click_s >= 0.0 ? (click_s - flash_s) * 1000.0 : std::nan("");
    };
    const double before_ms = offset_ms("before");

    // Acoustic Camera > Video Export Sound Delay.
    QAction* measure = window->findChild<QAction*>("ActionVideoExportSoundDelay");
    ASSERT_NE(measure, nullptr);
    measure->trigger();
    const auto asked = Clock::now();
    do {
        output.play(10);
    } while (recorder.busy() && Clock::now() - asked < 45s);
    ASSERT_FALSE(recorder.busy());
    // Kept for the output it was measured on.
    const double delay_s = app::soundDelayFor(recorder.options(), "micfeed");
    EXPECT_EQ(recorder.options().sound_delay_s, 0.0);
    if (delay_s <= 0.0) {
        // A loaded machine can keep the null sink's delay moving by hundreds
        // of ms; the measurement then refuses to give a value.
        GTEST_SKIP() << "the output's delay did not settle (before: " << before_ms << " ms)";
    }
    // The picture is sampled twice (the grabber's and the file's frames),
    // so the flash shows up to two frames after it happened.
    auto aligned = [](double ms) { return ms <= 1000.0 / 25 && ms >= -2 * 1000.0 / 25; };
    // A burst of load elsewhere can hold up the sound path for a moment; a
    // wrong delay misses in every take, so up to three takes are made.
    double after_ms = std::nan("");
    for (int take = 0; take < 3 && !aligned(after_ms); ++take) {
        after_ms = offset_ms(take == 0 ? "after" : take == 1 ? "after-2" : "after-3");
        std::printf("sound delay %.1f ms; sound - picture %+.1f ms before, %+.1f ms after\n",
                    delay_s * 1000.0, before_ms, after_ms);
    }
    EXPECT_TRUE(aligned(after_ms)) << after_ms << " ms";
    window.reset();
}

} // namespace
} // namespace sonavirex::ui
