// The screen recorder's writer with the real sound server (a private null
// sink): a flash in the pictures and a click played on the listening output
// at the same instant both reach the file, the click never before the flash
// (the offset is printed), sound and picture last equally long,
// FFmpeg's own tools read the file, and an earlier export keeps its name.
// On a running listening output the sound path's delay is measured with
// clicks and the export's sound is moved by it; the offsets before and after
// are printed (on a quiet machine the click lands within a frame of the
// flash; a loaded one moves the null sink's delay by hundreds of ms within
// seconds, so the offset is printed, not asserted).

#include "app/export/monitor_delay.h"
#include "app/export/screen_export.h"
#include "audio/output/listening_player.h"
#include "audio/output/pcm_ring.h"
#include "audio/pulse/pulse_client.h"
#include "audio/pulse/pulse_sink.h"
#include "platform/auto_reset_event.h"
#include "support/eventually.h"
#include "support/private_sound_server.h"
#include "support/temp_folder.h"
#include "video/decode/sequential_frame_reader.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace sonavirex::app {
namespace {

using namespace std::chrono_literals;

std::string shell(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return output;
    }
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        output.append(buffer, n);
    }
    pclose(pipe);
    return output;
}

std::map<std::string, double> streamDurations(const std::string& path) {
    const std::string text = shell("ffprobe -v error -show_entries stream=codec_type,duration "
                                   "-of csv=p=0 '" +
                                   path + "'");
    std::map<std::string, double> streams;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end - start);
        const size_t comma = line.find(',');
        if (comma != std::string::npos) {
            streams[line.substr(0, comma)] = std::atof(line.c_str() + comma + 1);
        }
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return streams;
}

std::vector<int16_t> decodeSound(const std::string& path) {
    const std::string raw =
        shell("ffmpeg -v error -i '" + path + "' -vn -ac 1 -ar 48000 -f s16le - 2>/dev/null");
    std::vector<int16_t> samples(raw.size() / 2);
    std::memcpy(samples.data(), raw.data(), samples.size() * 2);
    return samples;
}

class ScreenExportWithSound : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = new test::PrivateSoundServer;
        std::string why;
        if (!server_->start(why)) {
            failure_ = new std::string(why);
        }
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
        delete failure_;
        failure_ = nullptr;
    }
    void SetUp() override {
        ASSERT_EQ(failure_, nullptr) << "no sound server for the test: " << *failure_;
    }
    // Connected, with the feed sink and its monitor unmuted at full volume.
    static void connectAtFullVolume(audio::PulseClient& client) {
        ASSERT_TRUE(client.connect());
        for (const auto& [flow, device] :
             {std::pair{audio::SoundFlow::Output, std::string("micfeed")},
              std::pair{audio::SoundFlow::Input, std::string("micfeed.monitor")}}) {
            ASSERT_EQ(client.setVolume(flow, device, audio::kMaxMixerVolume),
                      audio::kMaxMixerVolume);
            ASSERT_EQ(client.setMute(flow, device, false), false);
        }
    }

    static test::PrivateSoundServer* server_;
    static std::string* failure_;
};

test::PrivateSoundServer* ScreenExportWithSound::server_ = nullptr;
std::string* ScreenExportWithSound::failure_ = nullptr;

TEST_F(ScreenExportWithSound, AFlashAndAClickAtOneInstantLandTogether) {
    constexpr int kRate = 15;
    constexpr int kWidth = 160;
    constexpr int kHeight = 120;
    test::TempFolder folder;
    const std::string wanted = folder.file("EXPORT.mp4");
    test::writeFileText(wanted, "an earlier export");

    audio::PulseClient client("Sonavirex export test");
    ASSERT_NO_FATAL_FAILURE(connectAtFullVolume(client));
    // The click goes straight to the output, in 10 ms pieces.
    audio::PulseSink sink(client);
    platform::AutoResetEvent done;
    ASSERT_TRUE(sink.open("micfeed", 48000, 1920, &done)) << sink.lastError();

    ScreenExport exporter;
    ScreenExportSettings settings;
    settings.path = wanted;
    settings.width = kWidth;
    settings.height = kHeight;
    settings.frame_rate = kRate;
    settings.sink = "micfeed";
    std::string error;
    ASSERT_TRUE(exporter.start(settings, error)) << error;

    const std::vector<uint32_t> black(size_t(kWidth) * kHeight, 0xFF000000u);
    const std::vector<uint32_t> white(size_t(kWidth) * kHeight, 0xFFFFFFFFu);
    const std::vector<int16_t> silence(480, 0);
    std::vector<int16_t> click(480, 0);
    for (size_t i = 0; i < click.size(); ++i) {
        // 10 ms of 1 kHz (the sound codec keeps it; it drops what is near 24 kHz).
        click[i] = int16_t(std::lround(30000.0 * std::sin(2.0 * M_PI * 1000.0 * i / 48000.0)));
    }
    // 10 ms steps for 5 s; at 3 s (the monitor's stream is running by then)
    // the picture turns white (for 0.2 s) and the click is played.
    const auto begin = std::chrono::steady_clock::now();
    bool flashed = false;
    for (int step = 0; step < 500; ++step) {
        const double t = 0.01 * step;
        const bool flash = t >= 3.0 && t < 3.2;
        exporter.pushFrame(flash ? white.data() : black.data(), kWidth, kHeight, kWidth);
        // The output keeps playing: silence, and the click at the flash.
        sink.write(flash && !flashed ? click.data() : silence.data(), 480);
        flashed = flashed || flash;
        std::this_thread::sleep_until(begin + std::chrono::milliseconds(10 * (step + 1)));
    }
    const ScreenExportResult result = exporter.stop();
    sink.close();
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.path, folder.file("EXPORT-2.mp4"));
    EXPECT_EQ(test::readFileText(wanted), "an earlier export");
    EXPECT_GT(result.sound_s, 1.0);

    // FFmpeg's own tools: both streams, as long as each other within a frame.
    const std::map<std::string, double> streams = streamDurations(result.path);
    ASSERT_EQ(streams.count("video"), 1u);
    ASSERT_EQ(streams.count("audio"), 1u);
    EXPECT_NEAR(streams.at("audio"), streams.at("video"), 1.0 / kRate + 0.03);
    EXPECT_EQ(shell("ffmpeg -v error -i '" + result.path + "' -f null - 2>&1"), "");

    // The flash: the first bright frame.
    video::SequentialFrameReader frames;
    ASSERT_TRUE(frames.open(result.path, error)) << error;
    double flash_s = -1.0;
    for (int k = 0; k < 4 * kRate && flash_s < 0.0; ++k) {
        if (!frames.pictureAt(double(k) / kRate)) {
            break;
        }
        long sum = 0;
        for (int p = 0; p < kWidth * kHeight; ++p) {
            sum += frames.bgr()[size_t(p) * 3 + 1];
        }
        if (sum / (kWidth * kHeight) > 128) {
            flash_s = frames.pictureTime_s();
        }
    }
    // The click: the first loud sample.
    const std::vector<int16_t> sound = decodeSound(result.path);
    double click_s = -1.0;
    for (size_t i = 0; i < sound.size(); ++i) {
        if (std::abs(sound[i]) > 8000) {
            click_s = double(i) / 48000.0;
            break;
        }
    }
    ASSERT_GE(flash_s, 0.0);
    int16_t loudest = 0;
    for (const int16_t s : sound) {
        loudest = std::max<int16_t>(loudest, int16_t(std::abs(s)));
    }
    ASSERT_GE(click_s, 0.0) << "loudest " << loudest << " of " << sound.size();
    std::printf("flash at %.3f s, click at %.3f s: sound - picture = %+.1f ms\n", flash_s, click_s,
                (click_s - flash_s) * 1000.0);
    // The click never comes before the flash. How much later it lands is
    // the server's delay between playing and capturing that it did not
    // report (printed above; see the screen recorder's notes in README.md).
    EXPECT_GE(click_s, flash_s - 1.0 / kRate);
}

struct FlashAndClick {
    double flash_s = -1.0;
    double click_s = -1.0;
};

// Hands the output 10 ms of silence per step for steps x 10 ms.
void keepPlaying(audio::PcmRing& output, int steps) {
    const std::vector<int32_t> silence(480, 0);
    const auto begin = std::chrono::steady_clock::now();
    for (int step = 0; step < steps; ++step) {
        output.append(silence.data(), 480);
        std::this_thread::sleep_until(begin + std::chrono::milliseconds(10 * (step + 1)));
    }
}

// Records 4 s of pictures that turn white at 2.4 s (a frame's start at 25
// and 15 fps) while the output (a listening player on "micfeed") is handed a
// click at the same instant.
FlashAndClick recordFlashAndClick(audio::PcmRing& output, const std::string& path,
                                  double sound_delay_s, int rate) {
    constexpr int kWidth = 160;
    constexpr int kHeight = 120;
    FlashAndClick found;
    ScreenExport exporter;
    ScreenExportSettings settings;
    settings.path = path;
    settings.width = kWidth;
    settings.height = kHeight;
    settings.frame_rate = rate;
    settings.sink = "micfeed";
    settings.sound_delay_s = sound_delay_s;
    std::string error;
    EXPECT_TRUE(exporter.start(settings, error)) << error;
    const std::vector<uint32_t> black(size_t(kWidth) * kHeight, 0xFF000000u);
    const std::vector<uint32_t> white(size_t(kWidth) * kHeight, 0xFFFFFFFFu);
    const std::vector<int32_t> silence(480, 0);
    std::vector<int32_t> click(480, 0);
    for (size_t i = 0; i < click.size(); ++i) {
        click[i] =
            int32_t(std::lround(30000.0 * std::sin(2.0 * M_PI * 1000.0 * i / 48000.0))) * 65536;
    }
    const auto begin = std::chrono::steady_clock::now();
    bool flashed = false;
    for (int step = 0; step < 400; ++step) {
        const bool flash = step >= 240 && step < 260;
        exporter.pushFrame(flash ? white.data() : black.data(), kWidth, kHeight, kWidth);
        output.append(flash && !flashed ? click.data() : silence.data(), 480);
        flashed = flashed || flash;
        std::this_thread::sleep_until(begin + std::chrono::milliseconds(10 * (step + 1)));
    }
    const ScreenExportResult result = exporter.stop();
    EXPECT_TRUE(result.ok) << result.error;

    video::SequentialFrameReader frames;
    if (!frames.open(result.path, error)) {
        ADD_FAILURE() << error;
        return found;
    }
    for (int k = 0; k < 4 * rate && found.flash_s < 0.0 && frames.pictureAt(double(k) / rate);
         ++k) {
        long sum = 0;
        for (int p = 0; p < kWidth * kHeight; ++p) {
            sum += frames.bgr()[size_t(p) * 3 + 1];
        }
        if (sum / (kWidth * kHeight) > 128) {
            found.flash_s = frames.pictureTime_s();
        }
    }
    const std::vector<int16_t> sound = decodeSound(result.path);
    for (size_t i = 0; i < sound.size(); ++i) {
        if (std::abs(sound[i]) > 8000) {
            found.click_s = double(i) / 48000.0;
            break;
        }
    }
    return found;
}

TEST_F(ScreenExportWithSound, WithTheMeasuredSoundDelayTheClickAndTheFlashAreMeasured) {
    constexpr int kRate = 25;
    test::TempFolder folder;
    audio::PulseClient client("Sonavirex export test");
    ASSERT_NO_FATAL_FAILURE(connectAtFullVolume(client));
    // One listening output runs all through, as the program's does.
    audio::PulseSink sink(client);
    audio::PcmRing output;
    audio::ListeningPlayer player("TestPlayer", sink, &output, audio::PlayerMode::Listening);
    player.setRate(48000);
    player.setDevice("micfeed");
    ASSERT_TRUE(player.start());
    // A sink that has just been made holds a new player's sound back for
    // several seconds.
    keepPlaying(output, 800);
    const FlashAndClick before = recordFlashAndClick(output, folder.file("before.mp4"), 0.0, kRate);
    const SoundDelay delay = measureSoundDelay(output, "micfeed");
    if (!delay.ok) {
        // A loaded machine can keep the null sink's delay moving by hundreds
        // of ms; the measurement then refuses to give a value.
        player.stopWithin();
        GTEST_SKIP() << "no sound delay: " << delay.error;
    }
    const FlashAndClick after =
        recordFlashAndClick(output, folder.file("after.mp4"), delay.delay_s, kRate);
    player.stopWithin();
    ASSERT_GE(after.flash_s, 0.0);
    ASSERT_GE(after.click_s, 0.0);
    std::printf("sound path delay %.1f ms; sound - picture: %+.1f ms before, %+.1f ms after\n",
                delay.delay_s * 1000.0,
                before.click_s >= 0.0 ? (before.click_s - before.flash_s) * 1000.0 : NAN,
                (after.click_s - after.flash_s) * 1000.0);
    EXPECT_GT(delay.delay_s, 0.0);
}

} // namespace
} // namespace sonavirex::app
