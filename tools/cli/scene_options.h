#pragma once

// The options of "sonavirex-cli scene", parsed from the command line.

#include "engine/settings/engine_settings.h"
#include "tools/scene/scene_blocks.h"

#include <string>
#include <vector>

namespace sonavirex::cli {

struct SceneOptions {
    int mics = 64;
    engine::EngineSettings settings;
    std::vector<scene::PointSource> sources;
    double noiseLevel = 0.001;
    int blocks = 0; // 0: enough to fill the analysis window, plus one
    int threads = 0;
    float range_db = 15.0f;
    std::string out = "map.png";
};

// False with a message in error for anything not understood; a parsed
// setting that is not in its table is reported, not silently replaced.
bool parseSceneOptions(const std::vector<std::string>& args, SceneOptions& options,
                       std::string& error);

// "x,y,z[,signal]": metres, signal noise (default), tone:HZ, sweep:FROM:TO or
// speech.
bool parseSource(const std::string& text, scene::PointSource& source, uint64_t seed,
                 std::string& error);

extern const char* const kSceneUsage;

} // namespace sonavirex::cli
