#include "app/export/monitor_delay.h"

#include "audio/pulse/output_monitor.h"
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
constexpr double kGiveUp_s = 5.0;
constexpr int kClickSamples = kRate / 100;
constexpr int kClickLevel = 30000;
constexpr int kHeardLevel = 8000;

} // namespace

double monitorOrigin(double now_s, int n, int rate_hz, double latency_s) {
    return std::max(0.0, now_s - double(n) / rate_hz - latency_s);
}

SoundDelay measureSoundDelay(audio::PcmRing& output, const std::string& sink) {
    SoundDelay result;
    audio::OutputMonitor monitor;
    if (!monitor.start(sink, kRate, result.error)) {
        return result;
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
    std::vector<double> delays_s; // where each came back, less that
    for (int step = 0; int(delays_s.size()) < kClicks; ++step) {
        const double t = now_s();
        if (t > kGiveUp_s) {
            result.error = "the clicks did not come back from the output's monitor";
            break;
        }
        const int due = t >= kFirstClick_s ? 1 + int(t - kFirstClick_s) : 0;
        if (int(clicks_s.size()) < std::min(due, kClicks)) {
            clicks_s.push_back(t);
            output.append(click.data(), kClickSamples);
        } else {
            output.append(silence.data(), kStepSamples);
        }
        int n = 0;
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
                    i += kClickSamples;
                }
            }
            samples += n;
        }
        const auto wake = begin + std::chrono::milliseconds(10 * (step + 1));
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            wake - std::chrono::steady_clock::now());
        if (left.count() > 0) {
            platform::sleepFor(left, "sound delay step");
        }
    }
    monitor.stop();
    if (int(delays_s.size()) == kClicks) {
        std::sort(delays_s.begin(), delays_s.end());
        result.delay_s = delays_s[kClicks / 2];
        result.ok = true;
        log("Sound delay of the output's monitor: %.1f ms (%.1f .. %.1f)\n",
            result.delay_s * 1000.0, delays_s.front() * 1000.0, delays_s.back() * 1000.0);
    }
    return result;
}

} // namespace sonavirex::app
