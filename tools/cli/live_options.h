#pragma once

// The options of "sonavirex-cli live", and the live session they ask for.

#include "app/live/live_session.h"
#include "engine/settings/engine_settings.h"
#include "tools/cli/listening_options.h"
#include "tools/cli/processor_options.h"
#include "tools/cli/render_options.h"
#include "tools/scene/scene_blocks.h"

#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace sonavirex::cli {

class CommandLine;

struct LiveOptions {
    LiveOptions();

    double seconds = 5.0;
    std::string out = ".";
    int mics = 64;
    std::vector<scene::PointSource> sources; // none: one noise source circling the scene
    engine::EngineSettings settings;         // at 2 m
    double snapshot_every_s = 1.0;
    int video_width = 640;
    int video_height = 360;
    std::string annotated = "annotated.mp4"; // a file name in out, or "none"
    bool record = false;                     // record the whole run into a project
    std::string records;                     // the record folder; empty: the data folder's
    bool counter_pattern = false;            // the emulated array sends its counter pattern
    uint32_t loss_block = 0;   // --emulate-loss: blocks after the recording's start to the loss
    uint32_t loss_blocks = 0;  //   and how many every stream loses (0: none)
    app::ArrayRequest array;   // --array (default auto)
    app::CameraRequest camera; // --camera (default auto)
    ListeningOptions listening;
    RenderOptions render;
    ProcessorOptions processor;

    bool videoWanted() const { return annotated != "none"; }
};

// The "live" verb on the command line; parsing stores into options, which
// must outlive the parse.
CLI::App& addLiveVerb(CommandLine& line, LiveOptions& options);

// The session the options describe: the array model, the engine settings, the
// camera picture size, and the emulated array playing exactly the given
// sources (at the live scene's level) or, without any, its circling noise.
app::LiveSessionOptions liveSessionOptions(const LiveOptions& options);

} // namespace sonavirex::cli
