#pragma once

// The options of "sonavirex-cli scene".

#include "engine/settings/engine_settings.h"
#include "tools/cli/processor_options.h"
#include "tools/scene/scene_blocks.h"

#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace sonavirex::cli {

class CommandLine;

struct SceneOptions {
    SceneOptions();

    int mics = 64;
    engine::EngineSettings settings; // 4096 samples, 384x216 at 3 m; the full band
    std::vector<scene::PointSource> sources;
    double noiseLevel = 0.001;
    int blocks = 0; // 0: enough to fill the analysis window, plus one
    int threads = 0;
    double range_db = 15.0;
    std::string out = "map.png";
    ProcessorOptions processor;
};

// The "scene" verb on the command line; parsing stores into options, which
// must outlive the parse.
CLI::App& addSceneVerb(CommandLine& line, SceneOptions& options);

} // namespace sonavirex::cli
