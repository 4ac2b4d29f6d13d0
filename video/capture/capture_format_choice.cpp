/*
 * Chooses the camera format that capture opens. It logs every capability, locates the configured
 * size in the capture-size list, and walks from that entry back towards the list's start. At each
 * size it tries the rates in kTriedRates until some capability qualifies. The result carries the
 * capability's index, so the caller can look up its compression code.
 */
#include "video/capture/capture_format_choice.h"

#include "infra/log/diagnostic_log.h"
#include "platform/tick_clock.h"

#include <cmath>

namespace sonavirex::video {
namespace {

constexpr int kTriedRates[] = {25, 15, 2};

// Converts a frame time in 100-ns ticks to frames per second, e.g. 333333 ticks gives about 30.0.
// A time that is not positive gives 0.
double framesPerSecond(int64_t time_per_frame_ticks) {
    return time_per_frame_ticks > 0
               ? static_cast<double>(platform::kTicksPerSecond) / time_per_frame_ticks
               : 0.0;
}

// Picks byte i of the code, low byte first; unprintable bytes show as '.' so the log line stays
// readable.
char fourccChar(uint32_t fourcc, int i) {
    const char c = static_cast<char>((fourcc >> (8 * i)) & 0xFF);
    return c >= 32 && c < 127 ? c : '.';
}

} // namespace

std::optional<ChosenCaptureFormat>
chooseCaptureFormat(const std::vector<CameraCapability>& capabilities, const CaptureSizeList& sizes,
                    int configured_width, int configured_height, int max_width) {
    for (size_t i = 0; i < capabilities.size(); ++i) {
        const CameraCapability& c = capabilities[i];
        log("VideoFormat[%i]: %i x %i %.1ffps RGB:%i, compression:%c%c%c%c\n", static_cast<int>(i),
            c.width, c.height, framesPerSecond(c.time_per_frame_ticks), c.rgb24 ? 1 : 0,
            fourccChar(c.fourcc, 0), fourccChar(c.fourcc, 1), fourccChar(c.fourcc, 2),
            fourccChar(c.fourcc, 3));
    }

    // Takes the first entry of that size, so with repeats the earliest one is the start.
    int start = -1;
    for (int i = 0; i < static_cast<int>(sizes.size()); ++i) {
        if (sizes[i].width == configured_width && sizes[i].height == configured_height) {
            start = i;
            break;
        }
    }
    // The positive-size test matters because a 0 x 0 configuration would otherwise match an
    // unused, all-zero entry.
    if (start < 0 || configured_width <= 0 || configured_height <= 0) {
        return std::nullopt;
    }

    // Only the start entry and those before it are tried; later entries are never reached.
    for (int entry = start; entry >= 0; --entry) {
        const CaptureSize& size = sizes[entry];
        // A max_width of 640 or less means no width limit.
        if (max_width > 640 && size.width > max_width) {
            continue;
        }
        for (const int rate : kTriedRates) {
            // Integer limit, e.g. 25 gives 10^7 / 24 = 416666 ticks. Any faster capability also
            // passes, so the first one of that size in device order wins. Rates 15 and 2 only
            // loosen the limit, with 2 accepting anything down to 1 fps.
            const int64_t limit = platform::kTicksPerSecond / (rate - 1);
            for (size_t i = 0; i < capabilities.size(); ++i) {
                const CameraCapability& c = capabilities[i];
                if (c.width != size.width || c.height != size.height ||
                    c.time_per_frame_ticks > limit) {
                    continue;
                }
                log("VideoFormat[%i][%i]: %i x %i %.1ffps RGB:%i, compression:%c%c%c%c\n",
                    static_cast<int>(i), rate, c.width, c.height,
                    framesPerSecond(c.time_per_frame_ticks), c.rgb24 ? 1 : 0,
                    fourccChar(c.fourcc, 0), fourccChar(c.fourcc, 1), fourccChar(c.fourcc, 2),
                    fourccChar(c.fourcc, 3));
                ChosenCaptureFormat chosen;
                chosen.capability_index = static_cast<int>(i);
                chosen.width = c.width;
                chosen.height = c.height;
                // Rounded rate, e.g. 333333 ticks gives 30.00003, which rounds to 30. A
                // non-positive frame time always passes the limit and reports 1.
                chosen.frame_rate =
                    c.time_per_frame_ticks > 0
                        ? static_cast<int>(std::lround(framesPerSecond(c.time_per_frame_ticks)))
                        : 1;
                return chosen;
            }
        }
    }
    return std::nullopt;
}

} // namespace sonavirex::video
