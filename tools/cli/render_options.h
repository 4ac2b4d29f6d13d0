#pragma once

// The map's render options any verb that draws maps can take, the command
// line's form of the controls beside the window's map:
//   --top DB            a fixed top of the decibel window (0.1..180; Max off)
//   --range DB          the window's range (0.1..30, default 15)
//   --auto              the top follows the highest level seen since the start
//   --peak              each point keeps its maximum (peak hold)
//   --persistence S     maps averaged over S seconds (0..5; below 0.001 off)
//   --transparency A    the map's α over the picture (25..255, default 255)
//   --colors MODE       normal, or violet (the bottom 5 % fade to violet)
//   --hole x,y[,size]   a black hole at x,y metres on the grid plane, size 1
//                       small (default), 2 medium or 3 large; repeatable
// Markers for the holes and the --vmic microphones are drawn into every
// picture exactly as the window draws them.

#include "app/live/listening_plan.h"
#include "app/mapview/map_markers.h"
#include "engine/eraser/black_hole_list.h"
#include "engine/render/render_state.h"
#include "engine/settings/engine_settings.h"
#include "tools/cli/hole_option.h"

#include <optional>
#include <vector>

namespace CLI {
class App;
class Option;
} // namespace CLI

namespace sonavirex::cli {

struct RenderOptions {
    std::optional<double> top_db; // set by finishRenderOptions from the --top given
    double top_value_db = 130.0;
    CLI::Option* top_option = nullptr;
    double range_db = 15.0;
    bool auto_top = false;
    bool peak = false;
    double persistence_s = 0.0;
    int transparency = 255;
    bool violet = false;
    std::vector<HoleOption> holes;

    // Sets the render state as the controls would.
    void applyTo(engine::RenderState& state) const;
    // The holes as the engine host places them after each build.
    std::vector<engine::BlackHole> plannedHoles() const;
    // The markers of the holes and the given virtual microphones.
    app::MapMarkers markers(const std::vector<array::MicPosition>& vmics) const;
};

// with_range_and_holes: false for a verb that has its own --range and --hole.
void addRenderOptions(CLI::App& verb, RenderOptions& options, bool with_range_and_holes = true);

// In the verb's final check: takes --top when given; refuses --top with
// --auto, more than 64 holes and holes outside the map.
void finishRenderOptions(RenderOptions& options, const engine::EngineSettings& settings);

} // namespace sonavirex::cli
