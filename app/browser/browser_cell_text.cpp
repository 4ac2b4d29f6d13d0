/*
 * Builds the display strings of one browser thumbnail cell from a listed entry, the project's
 * settings and the meteo display choices. cellTexts fills the name, the picture size and four
 * left/right line pairs, and calls dateText for the first line. dateText turns the entry's 100-ns
 * ticks since 1601 into Unix seconds and breaks them into calendar fields. Every formatted piece
 * goes through a fixed 256-byte snprintf buffer, so longer text is cut off.
 */
#include "app/browser/browser_cell_text.h"

#include "app/playback/duration_text.h"
#include "storage/project/mic_array_ids.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace sonavirex::app {
namespace {

// Ticks are 100 ns, so 10,000,000 of them make one second.
constexpr int64_t kTicksPerSecond = 10'000'000;
// Seconds between the 1601 epoch of entry.time and the 1970 epoch of time_t.
constexpr int64_t kEpochDifference_s = 11'644'473'600LL;
constexpr double kMegabyte = 1048576.0;

struct PressureUnit {
    const char* name;
    // Factor from kPa to this unit: 101.325 kPa shows as 1013.25 hPa, or about 29.92 inHg.
    double per_kpa;
};

PressureUnit pressureUnit(int unit) {
    switch (unit) {
    case 1:
        return {"hPa", 10.0};
    case 3:
        return {"mBar", 10.0};
    case 4:
        return {"mmHg", 7.50061683};
    case 5:
        return {"inHg", 0.295299830714};
    // Unit 2 and any unknown value fall through to kPa with factor 1.
    default:
        return {"kPa", 1.0};
    }
}

// snprintf into a string; the format stays a literal at every call so the
// compiler checks it.
#define SONAVIREX_CELL_TEXT(...)                                                                   \
    [&] {                                                                                          \
        char text_[256];                                                                           \
        std::snprintf(text_, sizeof text_, __VA_ARGS__);                                           \
        return std::string(text_);                                                                 \
    }()

} // namespace

std::string dateText(const BrowserEntry& entry) {
    static constexpr const char* kMonths[] = {"---", "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Ticks become whole seconds and are then shifted to the Unix epoch: 116444736000000000 ticks
    // becomes 0, the first instant of 1970.
    const time_t seconds = time_t(entry.time / kTicksPerSecond - kEpochDifference_s);
    std::tm parts{};
    if (entry.local_time) {
        gmtime_r(&seconds, &parts); // already the recording's local time
    } else {
        localtime_r(&seconds, &parts);
    }
    // tm_mon counts from 0. An index outside 1..12 falls back to the "---" entry instead of
    // reading past the table.
    const int month = parts.tm_mon + 1;
    return SONAVIREX_CELL_TEXT("Date: %02i %s %04i %02i:%02i", parts.tm_mday,
                               kMonths[month >= 1 && month <= 12 ? month : 0], parts.tm_year + 1900,
                               parts.tm_hour, parts.tm_min);
}

CellTexts cellTexts(const BrowserEntry& entry, const storage::ProjectInfo& info,
                    const MeteoDisplay& display) {
    CellTexts texts;
    const size_t dot = entry.name.rfind('.');
    // Only the last extension is dropped, so "a.b.SXProj" shows as "a.b".
    texts.name = dot == std::string::npos ? entry.name : entry.name.substr(0, dot);
    texts.picture = SONAVIREX_CELL_TEXT("%ix%i@%iHz", info.camera.width, info.camera.height,
                                        info.camera.frameRate);
    texts.left[0] = dateText(entry);
    // A duration of 1 ms or less is treated as unknown and leaves right[0] empty. Longer ones
    // round to the nearest second, so 59.5 s shows as 60.
    if (info.duration_s > 0.001) {
        texts.right[0] =
            "Duration: " + durationText(static_cast<long long>(std::floor(info.duration_s + 0.5)));
    }
    texts.left[1] = SONAVIREX_CELL_TEXT("MicArray: %s ",
                                        std::string(storage::modelName(info.micArrayId)).c_str());
    // Whole MiB by integer division: 5,000,000 bytes shows as 4 MB.
    texts.right[1] = SONAVIREX_CELL_TEXT("Size: %u MB", unsigned(entry.size / 1048576u));
    const bool fahrenheit = display.temperature_unit == 'F';
    // Celsius to Fahrenheit: 20 C gives 68.0 F.
    const double temperature =
        fahrenheit ? info.temperature_C * 9.0 / 5.0 + 32.0 : info.temperature_C;
    const PressureUnit unit = pressureUnit(display.pressure_unit);
    // Humidity outside the open range 0..100, including the zero of an unreadable project, is
    // shown as 50%.
    const double humidity =
        info.humidity_pct > 0.0 && info.humidity_pct < 100.0 ? info.humidity_pct : 50.0;
    texts.left[2] =
        SONAVIREX_CELL_TEXT("\u0192%.1fkHz; ", info.sampleRate_hz / 1000.0) +
        SONAVIREX_CELL_TEXT("%.1f\u00b0%c; %.2f%s; Rh%.1f%%;", temperature, fahrenheit ? 'F' : 'C',
                            info.pressure_kPa * unit.per_kpa, unit.name, humidity);
    texts.left[3] = SONAVIREX_CELL_TEXT("Distance: %.2fm; ", info.baseDistance_m);
    // A project without a duration has no rate: 0.0 rather than a division by zero.
    const double bandwidth = info.duration_s > 0.0 ? entry.size / info.duration_s / kMegabyte : 0.0;
    // Uses the entry's whole size: 600 MiB over 120 s shows as 5.0MB/s.
    texts.right[3] = SONAVIREX_CELL_TEXT(" Bandwidth: %.1fMB/s", bandwidth);
    return texts;
}

} // namespace sonavirex::app
