/*
 * Turns the analyze options and an opened project into the engine settings, time range and holes
 * of an analysis. The values are filled and checked in order: the sample rate, frame size and
 * HiRes factor; the snapped base distance, which adds a note; the band against the record's
 * Nyquist rate; the engine's rate validation; the time range and window; the holes; and the
 * listening options. The first value that fails fills the refusal with the option to blame and
 * returns false. Values that could only be adjusted become notes instead.
 */
#include "tools/cli/analysis_plan.h"

#include "app/playback/opened_project.h"
#include "engine/settings/settings_rules.h"

#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdio>

namespace sonavirex::cli {
namespace {

// value with its unit: "%g UNIT", or with decimals "%.Nf UNIT".
std::string text(double value, const char* unit, int decimals = -1) {
    // For example, text(2.5, "m") gives "2.5 m" and text(12.3456, "s", 3) gives "12.346 s".
    char buffer[64];
    if (decimals < 0) {
        std::snprintf(buffer, sizeof buffer, "%g %s", value, unit);
    } else {
        std::snprintf(buffer, sizeof buffer, "%.*f %s", decimals, value, unit);
    }
    return buffer;
}

std::string coordinates(double x, double y) {
    char buffer[64];
    // For example, (1.5, −0.25) gives "1.5,-0.25".
    std::snprintf(buffer, sizeof buffer, "%g,%g", x, y);
    return buffer;
}

// It returns false so that a check can end with return refuse(...).
bool refuse(PlanRefusal& refusal, const std::string& option, const std::string& why) {
    refusal = PlanRefusal{option, why};
    return false;
}

} // namespace

bool planAnalysis(const AnalyzeOptions& options, const app::OpenedProject& project,
                  AnalysisPlan& plan, PlanRefusal& refusal) {
    // The plan is reset first, so a refusal leaves no values from an earlier call.
    plan = AnalysisPlan{};
    engine::EngineSettings& s = plan.settings;
    s = options.settings;
    // The engine's rates start at 48 kHz; a 24 kHz record runs at twice
    // its rate (the analyzer puts a midpoint between each two frames).
    const int record_rate_hz = project.sampleRate_hz();
    // A record rate below kDefaultSampleRate is doubled, so 24,000 Hz becomes 48,000 Hz; a rate at
    // or above it passes unchanged.
    s.sampleRate_hz =
        record_rate_hz < engine::kDefaultSampleRate ? 2 * record_rate_hz : record_rate_hz;
    s.soundSpeed_mps = project.soundSpeed_mps();
    s.maxThreads = options.threads;
    if (!options.frame_given) {
        s.frameSize = project.info().frameSize;
    }
    // hiResForFrameSize gives back a factor that fits with the frame size. Any difference means
    // the product is over the limit.
    if (s.hiResFactor != engine::hiResForFrameSize(s.hiResFactor, s.frameSize)) {
        return refuse(refusal, "--hires",
                      "HiRes " + std::to_string(s.hiResFactor) + " times frame size " +
                          std::to_string(s.frameSize) + " is above " +
                          std::to_string(engine::kMaxHiResTimesFrameSize));
    }

    const double wanted_m =
        options.distance_m > 0.0 ? options.distance_m : project.info().baseDistance_m;
    // If the snapped distance differs from the wanted one by more than 0.1 mm, a note tells the
    // user which distance is used.
    s.baseDistance_m = engine::snapBaseDistance(float(wanted_m));
    if (std::fabs(double(s.baseDistance_m) - wanted_m) > 1e-4) {
        plan.notes.push_back(
            std::string(options.distance_m > 0.0 ? "--distance: " : "the project's distance ") +
            text(wanted_m, "m") + " is not in the distance table: using " +
            text(double(s.baseDistance_m), "m"));
    }

    // Nyquist comes from the record's own rate, not the engine's: a 24 kHz record allows at most
    // 12 kHz, even though the engine runs at 48 kHz.
    const float nyquist_hz = float(record_rate_hz) / 2.0f;
    if (!options.band_given) {
        s.bandLow_hz = 0.0f;
        // With no band given, the whole range from 0 to Nyquist is analysed.
        s.bandHigh_hz = nyquist_hz;
    } else if (s.bandHigh_hz > nyquist_hz) {
        return refuse(refusal, "--band",
                      text(double(s.bandHigh_hz), "Hz") +
                          " is above half the record's sample rate (" +
                          text(double(nyquist_hz), "Hz") + ")");
    }

    const double duration_s = project.duration_s();
    // The window is two frames at the engine rate: with frame size 1024 at 48,000 Hz, 2 × 1024 /
    // 48,000 ≈ 0.043 s.
    const double window_s = 2.0 * s.frameSize / double(s.sampleRate_hz);
    // validated changes a rate the engine cannot run, so any difference here means the record's
    // rate is unusable.
    if (s.validated(false).sampleRate_hz != s.sampleRate_hz) {
        return refuse(refusal, "PROJECT",
                      "the engine cannot run at the record's rate of " +
                          std::to_string(record_rate_hz) + " Hz");
    }
    if (options.from_s >= duration_s) {
        return refuse(refusal, "--from",
                      text(options.from_s, "s") + " is not before the record's end (" +
                          text(duration_s, "s", 3) + ")");
    }
    plan.from_s = options.from_s;
    // A negative --to means the record's end.
    plan.to_s = options.to_s < 0.0 ? duration_s : options.to_s;
    if (plan.to_s > duration_s) {
        plan.notes.push_back("--to: " + text(options.to_s, "s") +
                             " is past the record's end: using " + text(duration_s, "s", 3));
        plan.to_s = duration_s;
    }
    // If even one window does not fit before the end, no map is made. The blame goes to --frame
    // when a frame size was given, and to --to otherwise.
    if (window_s > plan.to_s) {
        return refuse(refusal, options.frame_given ? "--frame" : "--to",
                      "the analysis window (" + text(window_s, "s", 3) + ") does not fit before " +
                          text(plan.to_s, "s", 3) + " of the record: no map would be made");
    }

    // The map plane reaches tan × distance on each side: a tangent of 0.5 at 4 m gives ±2 m.
    const double half_width_m = double(s.halfFieldTanX) * s.baseDistance_m;
    const double half_height_m = double(s.halfFieldTanY) * s.baseDistance_m;
    for (const HoleOption& hole : options.holes) {
        if (std::fabs(hole.x_m) > half_width_m || std::fabs(hole.y_m) > half_height_m) {
            return refuse(refusal, "--hole",
                          coordinates(hole.x_m, hole.y_m) + " lies outside the map plane (+-" +
                              text(half_width_m, "m", 2) + " x +-" + text(half_height_m, "m", 2) +
                              " at " + text(double(s.baseDistance_m), "m") + ")");
        }
    }
    plan.holes = options.holes;
    // The settings are validated only after every check, so the listening checks see the final
    // values.
    s = s.validated(false);
    // The listening points against this grid plane, the microphones against this array.
    try {
        checkListeningOptions(options.listening, s, project.channels());
    } catch (const CLI::ValidationError& error) {
        const std::string what = error.what();
        // A CLI11 message such as "--opt: reason" is split at its first ": " into option and
        // reason. A message without one is blamed on PROJECT as a whole.
        const size_t colon = what.find(": ");
        return refuse(refusal, colon == std::string::npos ? "PROJECT" : what.substr(0, colon),
                      colon == std::string::npos ? what : what.substr(colon + 2));
    }
    return true;
}

} // namespace sonavirex::cli
