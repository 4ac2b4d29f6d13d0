/*
 * Measures the delay from handing samples to the listening output to where they land when read
 * back from the output's monitor. clickRound writes one 10 ms step per tick to the output ring,
 * with a 1 kHz click once a second from 1 s on. It then reads the monitor and times each click's
 * return from an origin set by monitorOrigin on the first read. measureSoundDelay repeats rounds
 * until three delays agree. measureSoundDelayOnNewOutput supplies its own player and warms it with
 * keepPlaying first.
 */
#include "app/export/monitor_delay.h"

#include "audio/output/listening_player.h"
#include "audio/pulse/output_monitor.h"
#include "audio/pulse/pulse_client.h"
#include "audio/pulse/pulse_sink.h"
#include "infra/log/diagnostic_log.h"
#include "platform/bounded_wait.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace sonavirex::app {
namespace {

constexpr int kRate = 48000;
constexpr int kStepSamples = kRate / 100; // 10 ms
constexpr double kFirstClick_s = 1.0;
constexpr int kClicks = 3;
// A round stops after 5 s of clock time even if fewer than three clicks came back.
constexpr double kGiveUp_s = 5.0;
constexpr int kClickSamples = kRate / 100;
// Click peak on the 16-bit scale; kHeardLevel is the captured level above which a sample counts as
// a click's return.
constexpr int kClickLevel = 30000;
constexpr int kHeardLevel = 8000;
constexpr int kRounds = 4;
constexpr double kAgreement_s = 0.015;
constexpr int kWarmSteps = 300; // 3 s

// Hands the output 10 ms of silence per step, paced by the clock.
void keepPlaying(audio::PcmRing& output, int steps) {
    const std::vector<int32_t> silence(kStepSamples, 0);
    const auto begin = std::chrono::steady_clock::now();
    for (int step = 0; step < steps; ++step) {
        output.append(silence.data(), kStepSamples);
        // Sleeps against a schedule fixed at begin, so a late step shortens the next wait instead
        // of shifting all later steps.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            begin + std::chrono::milliseconds(10 * (step + 1)) - std::chrono::steady_clock::now());
        if (left.count() > 0) {
            platform::sleepFor(left, "sound delay step");
        }
    }
}

} // namespace

double monitorOrigin(double now_s, int n, int rate_hz, double latency_s) {
    // Example: 480 samples first read at 2.0 s at 48 kHz with 30 ms latency give an origin of 2.0
    // - 0.01 - 0.03 = 1.96 s. A result before the clock's start is clamped to 0.
    return std::max(0.0, now_s - double(n) / rate_hz - latency_s);
}

namespace {

// One round: three clicks; their delays, or fewer when some did not return.
std::vector<double> clickRound(audio::PcmRing& output, const std::string& sink,
                               SoundDelay& result) {
    std::vector<double> delays_s; // where each came back, less when it was handed on
    audio::OutputMonitor monitor;
    if (!monitor.start(sink, kRate, result.error)) {
        return delays_s;
    }
    const std::vector<int32_t> silence(kStepSamples, 0);
    std::vector<int32_t> click(kClickSamples, 0);
    for (int i = 0; i < kClickSamples; ++i) {
        // 1 kHz: the export's sound codec keeps it.
        click[size_t(i)] =
            int32_t(std::lround(kClickLevel * std::sin(2.0 * M_PI * 1000.0 * i / kRate))) * 65536;
    }
    std::vector<int16_t> captured(kRate);
    const auto begin = std::chrono::steady_clock::now();
    auto now_s = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    };
    double origin_s = -1.0;
    int64_t samples = 0;
    std::vector<double> clicks_s; // when each click was handed on
    for (int step = 0; int(delays_s.size()) < kClicks; ++step) {
        const double t = now_s();
        if (t > kGiveUp_s) {
            result.error = "the clicks did not come back from the output's monitor";
            break;
        }
        // Clicks due by now: none before 1 s, then one more each second, e.g. t = 2.3 s gives 2.
        const int due = t >= kFirstClick_s ? 1 + int(t - kFirstClick_s) : 0;
        // A due click takes the place of that step's silence. It is also 10 ms long, so the ring
        // gets the same amount either way.
        if (int(clicks_s.size()) < std::min(due, kClicks)) {
            clicks_s.push_back(t);
            output.append(click.data(), kClickSamples);
        } else {
            output.append(silence.data(), kStepSamples);
        }
        int n = 0;
        // Drains everything captured so far. The origin is set only on the first read; later
        // positions count samples from it.
        while ((n = monitor.ring().readUpper16(captured.data(), kRate)) > 0) {
            if (origin_s < 0.0) {
                origin_s = monitorOrigin(now_s(), n, kRate, monitor.latency_s());
            }
            // The first loud sample after a click was handed on is its
            // return (the clicks are a second apart, far longer than one lasts).
            for (int i = 0; i < n; ++i) {
                if (delays_s.size() < clicks_s.size() &&
                    std::abs(captured[size_t(i)]) > kHeardLevel) {
                    const double placed_s = origin_s + double(samples + i) / kRate;
                    delays_s.push_back(placed_s - clicks_s[delays_s.size()]);
                    // Jumps past the rest of the click so one click yields one delay.
                    i += kClickSamples;
                }
            }
            samples += n;
        }
        // Paced against begin, like keepPlaying.
        const auto wake = begin + std::chrono::milliseconds(10 * (step + 1));
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            wake - std::chrono::steady_clock::now());
        if (left.count() > 0) {
            platform::sleepFor(left, "sound delay step");
        }
    }
    monitor.stop();
    return delays_s;
}

} // namespace

SoundDelay measureSoundDelay(audio::PcmRing& output, const std::string& sink) {
    SoundDelay result;
    // While the output settles its delay still moves: a round counts only
    // when its three clicks agree.
    for (int round = 0; round < kRounds && !result.ok; ++round) {
        std::vector<double> delays_s = clickRound(output, sink, result);
        // A round with fewer than three returns ends the measurement at once with that round's
        // error; no further round runs.
        if (int(delays_s.size()) < kClicks) {
            return result;
        }
        std::sort(delays_s.begin(), delays_s.end());
        log("Sound delay of the output's monitor: %.1f .. %.1f ms\n", delays_s.front() * 1000.0,
            delays_s.back() * 1000.0);
        if (delays_s.back() - delays_s.front() <= kAgreement_s) {
            // The middle of the three sorted delays.
            result.delay_s = delays_s[kClicks / 2];
            result.ok = true;
        }
    }
    if (!result.ok) {
        // Reached when every round returned three clicks but none agreed within kAgreement_s.
        result.error = "the output's delay did not settle";
    }
    return result;
}

SoundDelay measureSoundDelayOnNewOutput(const std::string& sink) {
    SoundDelay result;
    audio::PulseClient client("Sonavirex sound delay");
    if (!client.connect()) {
        result.error = "no sound server";
        return result;
    }
    audio::PulseSink device(client);
    audio::PcmRing output;
    audio::ListeningPlayer player("SoundDelayPlayer", device, &output,
                                  audio::PlayerMode::Listening);
    player.setRate(kRate);
    player.setDevice(sink);
    if (!player.start()) {
        result.error = "the output did not start";
        return result;
    }
    // About 3 s of silence first, so the new output has settled before any click.
    keepPlaying(output, kWarmSteps);
    result = measureSoundDelay(output, sink);
    player.stopWithin();
    return result;
}

} // namespace sonavirex::app
