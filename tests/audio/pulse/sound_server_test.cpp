// Real sound through a private sound server with null sinks: what the
// player sends comes back from the sink's monitor, the mixer's values reach
// the server, and a server or device that goes away ends streams cleanly.

#include "audio/capture/pcm_capture.h"
#include "audio/output/listening_player.h"
#include "audio/pulse/pulse_client.h"
#include "audio/pulse/pulse_sink.h"
#include "audio/pulse/pulse_source.h"
#include "support/datagram_listener.h"
#include "support/eventually.h"
#include "support/private_sound_server.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

namespace sonavirex::audio {
namespace {

using namespace std::chrono_literals;

// All tones, captures and measurement windows here are counted at this rate.
constexpr int kRate = 48000;

std::vector<int32_t> tone(double hz, double amplitude16, int count) {
    std::vector<int32_t> s(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const long v = std::lround(amplitude16 * std::sin(2 * M_PI * hz * i / kRate));
        // The 16-bit value goes into the upper half, the part the player sends; a full-scale 32767
        // still fits int16.
        s[size_t(i)] = int32_t(uint32_t(int16_t(v)) << 16);
    }
    return s;
}

struct Measured {
    // Both stay 0 when the capture is too short to measure.
    double hz = 0;
    double rms16 = 0;
};

// Frequency from the zero crossings and RMS of the loud middle of a capture.
Measured measure(const std::vector<int32_t>& captured) {
    size_t first = 0;
    // Skips the quiet lead-in until a sample reaches 200 in 16-bit units.
    while (first < captured.size() && std::abs(captured[first] >> 16) < 200) {
        ++first;
    }
    Measured m;
    // Measurement starts 0.1 s (4800 samples) after that onset and covers 0.5 s (24000 samples).
    const size_t start = first + kRate / 10; // past the onset
    const size_t n = kRate / 2;
    if (start + n > captured.size()) {
        // A capture with less than 0.6 s after the onset returns zeros, which fail any frequency
        // check.
        return m;
    }
    int crossings = 0;
    double sum = 0;
    for (size_t i = start; i < start + n; ++i) {
        const double v = double(captured[i] >> 16);
        sum += v * v;
        // The sign test uses the full 32-bit samples; each cycle has two sign changes.
        if (i > start && (captured[i - 1] < 0) != (captured[i] < 0)) {
            ++crossings;
        }
    }
    // Example: a 1000 Hz tone gives about 1000 crossings in 0.5 s, and 1000/2/0.5 = 1000 Hz.
    m.hz = crossings / 2.0 / (double(n) / kRate);
    m.rms16 = std::sqrt(sum / double(n));
    return m;
}

std::vector<int32_t> drain(PcmRing& ring) {
    std::vector<int32_t> out(ring.available());
    // read may return fewer samples than were available, so the vector is cut to what was read.
    out.resize(size_t(ring.read(out.data(), int(out.size()))));
    return out;
}

class SoundServer : public ::testing::Test {
protected:
    // One private server serves the whole suite; a failed start is kept as text, and each test
    // then fails in SetUp.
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
        // The streamed message is built only when the check fails, that is, when failure_ is set.
        ASSERT_EQ(failure_, nullptr) << "no sound server for the test: " << *failure_;
    }

    static test::PrivateSoundServer* server_;
    static std::string* failure_;
    // Each test gets its own client of the shared server.
    PulseClient client{"Sonavirex tests"};
};

test::PrivateSoundServer* SoundServer::server_ = nullptr;
std::string* SoundServer::failure_ = nullptr;

TEST_F(SoundServer, ListsDevicesByUniqueNameWithTheDefaultMarked) {
    ASSERT_TRUE(client.connect()) << client.tipText();
    const std::vector<SoundDevice> outputs = client.devices(SoundFlow::Output);
    const std::vector<SoundDevice> inputs = client.devices(SoundFlow::Input);
    auto find = [](const std::vector<SoundDevice>& list, const std::string& name) {
        return std::find_if(list.begin(), list.end(),
                            [&](const SoundDevice& d) { return d.name == name; });
    };
    // The server offers the null sinks "listen", the default, and "micfeed", whose monitor appears
    // as an input.
    ASSERT_NE(find(outputs, "listen"), outputs.end());
    ASSERT_NE(find(outputs, "micfeed"), outputs.end());
    EXPECT_TRUE(find(outputs, "listen")->is_default);
    EXPECT_FALSE(find(outputs, "micfeed")->is_default);
    EXPECT_FALSE(find(outputs, "listen")->description.empty());
    ASSERT_NE(find(inputs, "micfeed.monitor"), inputs.end());
    EXPECT_TRUE(find(inputs, "micfeed.monitor")->is_monitor);
    EXPECT_EQ(client.defaultDevice(SoundFlow::Output), "listen");
    // A successful connect leaves no tip.
    EXPECT_TRUE(client.tipText().empty());
}

TEST_F(SoundServer, VolumeAndMuteRoundTripThroughTheServer) {
    struct Case {
        SoundFlow flow;
        std::string device;
        const char* kind; // pactl's word
        int value;
        int read_back;
        const char* percent;
    };
    // Full scale is 65535, so 32768 reads as 50% and 16384 as 25%; 70000 is clamped and read back
    // as 65535.
    const Case cases[] = {
        {SoundFlow::Output, "listen", "sink", 32768, 32768, "50%"},
        {SoundFlow::Output, "listen", "sink", 65535, 65535, "100%"},
        {SoundFlow::Output, "listen", "sink", 0, 0, "0%"},
        {SoundFlow::Output, "micfeed", "sink", 16384, 16384, "25%"},
        {SoundFlow::Output, "listen", "sink", 70000, 65535, "100%"},
        {SoundFlow::Input, "micfeed.monitor", "source", 32768, 32768, "50%"},
        {SoundFlow::Input, "micfeed.monitor", "source", 49152, 49152, "75%"},
    };
    for (const Case& c : cases) {
        const std::optional<int> got = client.setVolume(c.flow, c.device, c.value);
        ASSERT_TRUE(got.has_value()) << c.device;
        EXPECT_EQ(*got, c.read_back) << c.device << " " << c.value;
        const std::string shown =
            server_->pactl(std::string("get-") + c.kind + "-volume " + c.device);
        // pactl's own output must show the same percentage, proving the value reached the server.
        EXPECT_NE(shown.find(c.percent), std::string::npos) << shown;
    }
    // Alternating values make each pass a real change of the mute state.
    for (bool mute : {true, false, true, false}) {
        EXPECT_EQ(client.setMute(SoundFlow::Output, "listen", mute), std::optional<bool>(mute));
        const std::string shown = server_->pactl("get-sink-mute listen");
        EXPECT_NE(shown.find(mute ? "yes" : "no"), std::string::npos) << shown;
        EXPECT_EQ(client.setMute(SoundFlow::Input, "micfeed.monitor", mute),
                  std::optional<bool>(mute));
    }
    // The default device ("") is the server's default.
    ASSERT_TRUE(client.setVolume(SoundFlow::Output, "", 32768).has_value());
    EXPECT_NE(server_->pactl("get-sink-volume listen").find("50%"), std::string::npos);
    // Puts the mixer back at full scale for the tests that follow.
    client.setVolume(SoundFlow::Output, "listen", 65535);
    client.setVolume(SoundFlow::Output, "micfeed", 65535);
    client.setVolume(SoundFlow::Input, "micfeed.monitor", 65535);
    // An unknown device yields an empty optional.
    EXPECT_FALSE(client.setVolume(SoundFlow::Output, "no-such-sink", 100).has_value());
}

TEST_F(SoundServer, AToneComesBackFromTheMonitorAtItsFrequencyAndLevel) {
    struct Case {
        double hz;
        double amplitude16;
    };
    const Case cases[] = {{440.0, 16000.0}, {1000.0, 8000.0}, {3150.0, 24000.0}};
    for (const Case& c : cases) {
        PulseSink sink(client);
        PcmRing listening;
        ListeningPlayer player("tone", sink, &listening, PlayerMode::Listening);
        player.setRate(kRate);
        PulseSource source(client);
        PcmRing captured;
        PcmCapture capture("monitor", source, captured);
        // Capture from listen's monitor starts first, so the tone's onset is recorded.
        ASSERT_TRUE(capture.start("listen.monitor", kRate));
        ASSERT_TRUE(test::eventually([&] { return capture.capturing(); }, 5s));
        ASSERT_TRUE(player.start());
        ASSERT_TRUE(test::eventually([&] { return player.state() != PlayerState::Starting; }, 5s));
        const std::vector<int32_t> t = tone(c.hz, c.amplitude16, kRate);
        listening.append(t.data(), int(t.size()));
        // One second of captured samples covers the onset plus the 0.6 s that measure needs.
        ASSERT_TRUE(test::eventually([&] { return captured.available() >= uint32_t(kRate); }, 10s));
        EXPECT_TRUE(player.stopWithin());
        EXPECT_TRUE(capture.stopWithin());
        const Measured m = measure(drain(captured));
        // The frequency must come back within 1%.
        EXPECT_NEAR(m.hz, c.hz, c.hz * 0.01) << c.hz;
        // A sine's RMS is its amplitude over √2, so 16000 should read about 11314; the measured
        // level must lie within 0.5 dB of that.
        EXPECT_NEAR(20 * std::log10(m.rms16 / (c.amplitude16 / std::sqrt(2.0))), 0.0, 0.5)
            << c.hz << " Hz: rms " << m.rms16;
    }
}

TEST_F(SoundServer, AFullScaleSineThroughTheMicrophonePathReadsLevel22ThenFalls) {
    // Whatever other tests did to the mixer: the path at 100 %, unmuted.
    for (auto [flow, device] : {std::pair{SoundFlow::Output, std::string("micfeed")},
                                std::pair{SoundFlow::Input, std::string("micfeed.monitor")}}) {
        // Both ends of the path must read back kMaxMixerVolume and unmuted before the sine plays.
        ASSERT_EQ(client.setVolume(flow, device, kMaxMixerVolume), kMaxMixerVolume);
        ASSERT_EQ(client.setMute(flow, device, false), false);
    }
    PulseSink sink(client);
    PcmRing feed;
    ListeningPlayer player("micfeed", sink, &feed, PlayerMode::Listening);
    player.setRate(kRate);
    player.setDevice("micfeed");
    PulseSource source(client);
    PcmRing captured;
    PcmCapture capture("microphone", source, captured);
    // captureRate(kRate, kRate) keeps 48000, which lies inside the accepted range.
    ASSERT_TRUE(capture.start("micfeed.monitor", captureRate(kRate, kRate)));
    ASSERT_TRUE(test::eventually([&] { return capture.capturing(); }, 5s));
    EXPECT_EQ(capture.level(), 0) << "silence before the sine";
    ASSERT_TRUE(player.start());
    ASSERT_TRUE(test::eventually([&] { return player.state() != PlayerState::Starting; }, 5s));
    // Two seconds of full-scale 1 kHz sine, the signal that reads level 22 in the InputLevel
    // tests.
    const std::vector<int32_t> t = tone(1000.0, 32767.0, 2 * kRate);
    feed.append(t.data(), int(t.size()));
    EXPECT_TRUE(test::eventually([&] { return capture.level() == 22; }, 10s))
        << "level " << capture.level();
    EXPECT_EQ(player.openedDevice(), "micfeed");
    // The sine runs out: the meter must fall back, not freeze.
    EXPECT_TRUE(test::eventually([&] { return capture.level() == 0; }, 10s))
        << "level " << capture.level();
    EXPECT_TRUE(player.stopWithin());
    EXPECT_TRUE(capture.stopWithin());
    EXPECT_TRUE(capture.finished());
    EXPECT_EQ(capture.level(), 0);
}

TEST_F(SoundServer, DeviceChangesReachTheHandler) {
    std::atomic<int> changes{0};
    client.setChangeHandler([&] { ++changes; });
    ASSERT_TRUE(client.connect());
    const std::string index =
        server_->pactl("load-module module-null-sink sink_name=plugged rate=48000 channels=1");
    // Loading a sink must call the handler at least once, and unloading it must call the handler
    // again.
    EXPECT_TRUE(test::eventually([&] { return changes.load() > 0; }, 5s));
    const int before = changes.load();
    // pactl printed the new module's index on its first line; only that line is passed back to
    // unload.
    server_->pactl("unload-module " + index.substr(0, index.find('\n')));
    EXPECT_TRUE(test::eventually([&] { return changes.load() > before; }, 5s));
    // Clears the handler before changes, which it captures by reference, goes out of scope.
    client.setChangeHandler(nullptr);
}

TEST_F(SoundServer, AnUnpluggedDeviceMovesTheStreamToTheDefault) {
    test::LogCapture logs;
    const std::string index =
        server_->pactl("load-module module-null-sink sink_name=usbheadset rate=48000 channels=1");
    PulseSink sink(client);
    PcmRing ring;
    ListeningPlayer player("unplug", sink, &ring, PlayerMode::Listening);
    player.setDevice("usbheadset");
    ASSERT_TRUE(player.start());
    // The named sink exists, so the player opens it rather than the default.
    ASSERT_TRUE(test::eventually([&] { return player.openedDevice() == "usbheadset"; }, 5s));
    // Unloading the sink while it plays makes the server move the stream to its default, "listen",
    // and the log names it.
    server_->pactl("unload-module " + index.substr(0, index.find('\n')));
    EXPECT_TRUE(test::eventually([&] { return player.openedDevice() == "listen"; }, 5s));
    EXPECT_NE(logs.waitForText("moved to").find("'listen'"), std::string::npos);
    EXPECT_TRUE(player.isPlaying());
    // Opened again, the selected name that is gone falls back to the default.
    EXPECT_TRUE(player.stopWithin());
    // A new start finds "usbheadset" gone and falls back to the default, logging the missing name.
    ASSERT_TRUE(player.start());
    EXPECT_TRUE(test::eventually([&] { return player.openedDevice() == "listen"; }, 5s));
    EXPECT_NE(logs.waitForText("using the default device").find("usbheadset"), std::string::npos);
    EXPECT_TRUE(player.stopWithin());
}

// Runs last in its own suite: it kills its own server.
class LostSoundServer : public ::testing::Test {};

TEST_F(LostSoundServer, AServerThatDiesMidStreamEndsStreamsAndLeavesATip) {
    // The test uses its own server, so killing it leaves the suite's shared server alone.
    test::PrivateSoundServer server;
    std::string why;
    ASSERT_TRUE(server.start(why)) << why;
    test::LogCapture logs;
    PulseClient client("Sonavirex tests");
    PulseSink sink(client);
    PcmRing ring;
    // Silence mode needs no ring data to keep an output stream running.
    ListeningPlayer player("dies", sink, &ring, PlayerMode::Silence);
    PulseSource source(client);
    PcmRing captured;
    PcmCapture capture("dies", source, captured);
    ASSERT_TRUE(player.start());
    ASSERT_TRUE(capture.start("listen.monitor", kRate));
    // Captured samples prove both streams run before the server is killed.
    ASSERT_TRUE(test::eventually([&] { return capture.samples() > 0; }, 5s));

    server.kill();
    // Both threads must end by themselves once the server is gone.
    EXPECT_TRUE(test::eventually([&] { return player.finished() && capture.finished(); }, 5s));
    EXPECT_EQ(player.state(), PlayerState::Closed);
    EXPECT_NE(logs.waitForText("output stream ended").find("ended"), std::string::npos);

    // Nobody answers now: every call fails quickly with a tip, nothing hangs.
    EXPECT_FALSE(client.connect());
    // With no server, connect fails, and the tip names the missing server.
    EXPECT_NE(client.tipText().find("No sound server"), std::string::npos) << client.tipText();
    EXPECT_TRUE(client.devices(SoundFlow::Output).empty());
    EXPECT_FALSE(client.setVolume(SoundFlow::Output, "", 1000).has_value());
    // start still returns true; the thread then finds no server and ends Closed.
    ASSERT_TRUE(player.start());
    EXPECT_TRUE(test::eventually([&] { return player.finished(); }, 5s));
    EXPECT_EQ(player.state(), PlayerState::Closed);
}

} // namespace
} // namespace sonavirex::audio
