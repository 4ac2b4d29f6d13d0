/*
 * Carries the map's render options from the command line into the engine. addRenderOptions binds
 * each option to a field, and finishRenderOptions runs in the verb's final check to settle --top
 * and check the holes. applyTo, plannedHoles and markers then hand the result to the render state,
 * the engine host and the picture's markers. The --top value lands in top_value_db, and its
 * CLI::Option pointer is kept because only the option's count tells whether it was given.
 */
#include "tools/cli/render_options.h"

#include "tools/cli/option_forms.h"

#include <CLI/CLI.hpp>
#include <cmath>
#include <string>

namespace sonavirex::cli {
void RenderOptions::applyTo(engine::RenderState& state) const {
    // The range is set first, and the top after it.
    state.setRange(float(range_db));
    if (top_db) {
        // A fixed top first turns off following each map's maximum.
        state.followMax.store(false);
        state.setTop(float(*top_db));
    }
    if (auto_top) {
        state.pressAuto();
    }
    state.setPeakHold(peak);
    state.setPersistence(float(persistence_s));
    state.transparency.store(transparency);
    state.colourMode.store(violet);
}

std::vector<engine::BlackHole> RenderOptions::plannedHoles() const {
    std::vector<engine::BlackHole> planned;
    for (const HoleOption& h : holes) {
        engine::BlackHole hole;
        hole.x = float(h.x_m);
        hole.y = float(h.y_m);
        hole.size = h.size;
        // The icon comes from the size cast to BlackHoleSize; the help text gives 1, 2 or 3.
        hole.icon = engine::iconForSize(static_cast<engine::BlackHoleSize>(h.size));
        planned.push_back(hole);
    }
    return planned;
}

app::MapMarkers RenderOptions::markers(const std::vector<array::MicPosition>& vmics) const {
    app::MapMarkers markers;
    for (size_t i = 0; i < vmics.size(); ++i) {
        // Each virtual microphone's marker id is its index in vmics.
        markers.virtualMics.push_back({int32_t(i), vmics[i].x, vmics[i].y});
    }
    markers.holes = plannedHoles();
    return markers;
}

void addRenderOptions(CLI::App& verb, RenderOptions& o, bool with_range_and_holes) {
    // The returned option is kept so that finishRenderOptions can test count() and tell a given
    // 130 dB from the default.
    o.top_option = addNumberOption(verb, "--top", o.top_value_db, {0.1, 180.0, false, "dB"}, "DB",
                                   "a fixed top of the decibel window (default: each map's peak)");
    if (with_range_and_holes) {
        addNumberOption(verb, "--range", o.range_db, {0.1, 30.0, false, "dB"}, "DB",
                        "the decibel window's range");
    }
    verb.add_flag("--auto", o.auto_top, "the top follows the highest level seen since the start");
    verb.add_flag("--peak", o.peak, "each map point keeps its maximum (peak hold)");
    addNumberOption(verb, "--persistence", o.persistence_s, {0.0, 5.0, false, "s"}, "S",
                    "maps averaged over this time (below 0.001 s: off)");
    addWholeNumberOption(verb, "--transparency", o.transparency, 25, 255, "", "A",
                         "the map's opacity over the picture (255: opaque colours)");
    verb.add_option_function<std::string>(
            "--colors",
            [&o](const std::string& mode) {
                // Only "normal" and "violet" are accepted.
                if (mode != "normal" && mode != "violet") {
                    refuseOption("--colors", "'" + mode + "' is neither normal nor violet");
                }
                o.violet = mode == "violet";
            },
            "the palette: normal, or violet (the bottom 5 % fades into violet) (default normal)")
        ->type_name("normal|violet");
    if (!with_range_and_holes) {
        return;
    }
    verb.add_option_function<std::vector<std::string>>(
            "--hole",
            [&o](const std::vector<std::string>& texts) {
                // The list is cleared, so each run of the callback replaces it with exactly the
                // values passed in.
                o.holes.clear();
                for (const std::string& text : texts) {
                    HoleOption hole;
                    std::string error;
                    if (!parseHole(text, hole, error)) {
                        refuseOption("--hole", error);
                    }
                    o.holes.push_back(hole);
                }
            },
            "a black hole (its sound erased from the map) at x,y metres on the grid plane, size "
            "1 small (default), 2 medium or 3 large; repeat for more (up to 64)")
        ->type_name("X,Y[,SIZE]");
}

void finishRenderOptions(RenderOptions& o, const engine::EngineSettings& settings) {
    // If --top was not given, top_db stays empty and each map's peak is the top.
    if (o.top_option != nullptr && o.top_option->count() > 0) {
        o.top_db = o.top_value_db;
    }
    if (o.top_db && o.auto_top) {
        refuseOption("--auto", "cannot be used with --top");
    }
    if (int(o.holes.size()) > engine::kPlacedBlackHoles) {
        refuseOption("--hole", std::to_string(o.holes.size()) + " holes; at most 64");
    }
    // The map's half extents at the base distance. For example, halfFieldTanX 0.5 at 3 m gives 1.5
    // m, so a hole at x -2 is refused and one at exactly 1.5 is kept, because the test is strictly
    // greater.
    const double half_x = double(settings.halfFieldTanX) * settings.baseDistance_m;
    const double half_y = double(settings.halfFieldTanY) * settings.baseDistance_m;
    for (const HoleOption& h : o.holes) {
        if (std::fabs(h.x_m) > half_x || std::fabs(h.y_m) > half_y) {
            refuseOption("--hole", "the point " + std::to_string(h.x_m) + "," +
                                       std::to_string(h.y_m) + " lies outside the map at " +
                                       std::to_string(settings.baseDistance_m) + " m");
        }
    }
}

} // namespace sonavirex::cli
