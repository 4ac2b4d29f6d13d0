/*
 * Sets FFmpeg up once per process and forwards FFmpeg's own log into the diagnostic log.
 * initialiseFfmpeg installs routeFfmpegLog as FFmpeg's log callback, and the callback then
 * throttles what it forwards through one shared atomic deadline.
 */
#include "video/common/ffmpeg_setup.h"

#include "infra/log/diagnostic_log.h"
#include "platform/tick_clock.h"

#include <atomic>
#include <cstdio>
#include <mutex>

extern "C" {
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

namespace sonavirex::video {
namespace {

// A decoder that meets a damaged stream can print thousands of lines a second.
constexpr int64_t kThrottleTicks = platform::kTicksPerSecond;
// The tick at which the next line may be written. It is shared by every thread that FFmpeg logs
// from.
std::atomic<int64_t> next_line_allowed{0};

void routeFfmpegLog(void* context, int level, const char* format, va_list args) {
    // Larger level numbers are less severe, so warnings, info and debug messages are dropped here.
    if (level > AV_LOG_ERROR) {
        return;
    }
    const int64_t now = platform::steadyTicks();
    int64_t allowed = next_line_allowed.load(std::memory_order_relaxed);
    // Only the thread whose compare-exchange moves the deadline forward writes. A thread that
    // loses the race drops its line, so at most one line goes out per second.
    if (now < allowed ||
        !next_line_allowed.compare_exchange_strong(allowed, now + kThrottleTicks)) {
        return;
    }
    char line[1024];
    // A value of 1 asks FFmpeg to put its context prefix in front of the message.
    int print_prefix = 1;
    if (av_log_format_line2(context, level, format, args, line, sizeof line, &print_prefix) < 0) {
        return;
    }
    log("FFmpeg: %s", line);
}

} // namespace

void initialiseFfmpeg() {
    static std::once_flag once;
    // call_once makes concurrent first calls wait until one of them has finished the setup.
    std::call_once(once, [] {
        avdevice_register_all();
        av_log_set_callback(routeFfmpegLog);
        log("avformat_configuration: \n'%s\n", avformat_configuration());
    });
}

} // namespace sonavirex::video
