// Listening latency from the engine's frame to the sound server's output:
// frames of the listening signal (N/2 = frame size samples each, at the
// engine's frame rate) go through the listening ring and the player to the
// default output, whose monitor is recorded in 2.5 ms fragments. A click
// in one frame is timed from the moment the frame is handed over to the
// moment its first sample arrives from the monitor (minus the samples that
// followed it in the same fragment). The figure includes the monitor's own
// recording latency, so it is an upper bound of what reaches the speakers.
//
// Runs on a private PulseAudio daemon with null sinks (started here), or on
// the server PULSE_SERVER names when set. Run:
//   build/release/bench/listening_latency_bench [clicks] [frame size]

#include "audio/capture/pcm_source.h"
#include "audio/output/listening_player.h"
#include "audio/pulse/pulse_client.h"
#include "audio/pulse/pulse_sink.h"
#include "audio/pulse/pulse_source.h"
#include "platform/tick_clock.h"
#include "support/private_sound_server.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

using namespace sonavirex;

int main(int argc, char** argv) {
    const int clicks = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const int frame = argc > 2 ? std::clamp(std::atoi(argv[2]), 256, 8192) : 2048;
    constexpr int kRate = 48000;
    test::PrivateSoundServer server;
    if (std::getenv("PULSE_SERVER") == nullptr) {
        std::string why;
        if (!server.start(why)) {
            std::fprintf(stderr, "no sound server: %s\n", why.c_str());
            return 1;
        }
    }
    audio::PulseClient client("Sonavirex latency bench");
    audio::PulseSink sink(client);
    audio::PcmRing ring;
    audio::ListeningPlayer player("latency", sink, &ring, audio::PlayerMode::Listening);
    player.setRate(kRate);
    audio::PulseSource monitor(client);
    platform::AutoResetEvent data;
    const int fragment = kRate / 400;
    if (!monitor.open(audio::kDefaultMonitor, kRate, fragment, &data) || !player.start()) {
        std::fprintf(stderr, "could not open the output or its monitor\n");
        return 1;
    }
    std::vector<int32_t> silence(static_cast<size_t>(frame), 0);
    std::vector<int32_t> click(static_cast<size_t>(frame), 0);
    std::fill(click.begin(), click.begin() + 48, int32_t(30000) << 16);
    std::vector<int32_t> got(static_cast<size_t>(kRate));
    const double frame_ms = 1000.0 * frame / kRate;
    std::vector<double> latencies;
    const int64_t start = platform::steadyTicks();
    int64_t next = start;
    int sent = 0;
    int64_t click_at = 0;
    bool waiting = false;
    int lost = 0;
    // The player drops a standing backlog after about 3 s of output (which
    // a freshly started server begins late); the
    // clicks are timed after that.
    int warmup = 8 * kRate / frame;
    while (int(latencies.size()) < clicks && sent < 2000) {
        const int64_t now = platform::steadyTicks();
        if (waiting && now - click_at > platform::ticksFromMs(3000)) {
            // Dropped on the way (a backlog while the output started):
            // counted, and the next click is sent.
            waiting = false;
            ++lost;
        }
        if (now >= next) {
            const bool send_click = !waiting && warmup <= 0 && sent % 10 == 0;
            ring.append(send_click ? click.data() : silence.data(), frame);
            if (send_click) {
                click_at = platform::steadyTicks();
                waiting = true;
            }
            ++sent;
            --warmup;
            next += platform::ticksFromMs(1) * frame / (kRate / 1000);
        }
        data.waitFor(std::chrono::milliseconds(1), "the monitor");
        int n = 0;
        while ((n = monitor.read(got.data(), int(got.size()))) > 0) {
            const int64_t arrived = platform::steadyTicks();
            for (int i = 0; i < n && waiting; ++i) {
                if ((got[size_t(i)] >> 16) > 15000) {
                    const double after_ms = 1000.0 * (n - i) / kRate;
                    latencies.push_back(double(arrived - click_at) / platform::kTicksPerMs -
                                        after_ms);
                    waiting = false;
                }
            }
        }
    }
    player.stopWithin();
    monitor.close();
    if (latencies.empty()) {
        std::fprintf(stderr, "no click came back\n");
        return 1;
    }
    std::sort(latencies.begin(), latencies.end());
    double sum = 0;
    for (double l : latencies) {
        sum += l;
    }
    std::printf("frame %d samples (%.1f ms at 48 kHz), player buffers %d bytes (%.1f ms), "
                "monitor fragments %.1f ms\n",
                frame, frame_ms, audio::playerBufferBytes(kRate),
                1000.0 * audio::playerBufferBytes(kRate) / 2 / kRate, 1000.0 * fragment / kRate);
    std::printf("engine frame -> output (monitor): %zu clicks, min %.1f ms, median %.1f ms, "
                "mean %.1f ms, max %.1f ms; %d clicks lost, %llu samples dropped as stale\n",
                latencies.size(), latencies.front(), latencies[latencies.size() / 2],
                sum / double(latencies.size()), latencies.back(), lost,
                (unsigned long long)player.droppedSamples());
    return 0;
}
