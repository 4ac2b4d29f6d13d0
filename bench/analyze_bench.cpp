// The re-analysis's speed: writes a 64-microphone 48 kHz project of a known
// scene (10 s, two noise sources) and runs "sonavirex-cli analyze" over it at
// the default settings (the project's frame 4096, 384x216), then at a few
// others, printing each run's summary line with its real-time factor. Then
// the cost of one new map at a new position (what a seek or a changed setting
// while paused costs): the engine refilled from the record and one map, at
// several positions, in this process.
//
//   analyze_bench [FOLDER]   (default: analyze-bench in the current folder)

#include "app/playback/opened_project.h"
#include "app/playback/record_analyzer.h"
#include "array/layouts/array_layouts.h"
#include "device/emulator/scene_signal.h"
#include "engine/pool/worker_pool.h"
#include "engine/render/map_renderer.h"
#include "engine/render/render_state.h"
#include "engine/settings/settings_rules.h"
#include "storage/project/project_file.h"
#include "storage/record/record_geometry.h"
#include "storage/support/record_files.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

namespace {

using namespace sonavirex;

std::string writeProject(const std::string& folder, double seconds) {
    const array::ArrayLayout& layout = *array::defaultLayoutForMicCount(64);
    device::SceneSettings scene;
    scene.mics = layout.positions();
    scene.noise_level = 0.001;
    scene.attenuation = false;
    const double positions[2][3] = {{-0.45, -0.2, 2.0}, {0.5, 0.25, 2.0}};
    for (int i = 0; i < 2; ++i) {
        device::SceneSource source;
        source.signal.kind = array::TestSignalKind::Noise;
        source.signal.level = i == 0 ? 0.25 : 0.12;
        source.signal.seed = uint64_t(11 + i);
        source.path.start = {positions[i][0], positions[i][1], positions[i][2]};
        scene.sources.push_back(source);
    }
    device::SceneSignal signal(scene);
    const int sets = int(seconds * 48000 / storage::framesPerPacketSet(true));
    const std::string base = folder + "/Bench64";
    if (!storage::fixture::writeRecord(base + ".SXA", layout, signal, sets)) {
        return {};
    }
    storage::ProjectInfo info;
    info.micArrayId = layout.micArrayId;
    info.duration_s = double(sets) * storage::framesPerPacketSet(true) / 48000.0;
    info.sampleRate_hz = 48000;
    info.frameSize = 4096;
    info.soundSpeed_mps = 343.0;
    info.baseDistance_m = 2.0;
    info.camera.width = 1920;
    info.camera.height = 1080;
    return storage::writeProjectFile(base + ".SXProj", info) ? base + ".SXProj" : std::string();
}

void run(const std::string& arguments) {
    const std::string command = std::string(SONAVIREX_CLI_TOOL) + " analyze " + arguments;
    std::printf("$ sonavirex-cli analyze %s\n", arguments.c_str());
    std::fflush(stdout);
    if (std::system(command.c_str()) != 0) {
        std::printf("(failed)\n");
    }
}

// Seconds from asking for the map at t to having it rendered.
void seekLatency(const std::string& project_path) {
    app::OpenedProject project;
    std::string reason;
    if (!project.open(project_path, reason)) {
        std::printf("seek: %s\n", reason.c_str());
        return;
    }
    engine::WorkerPool pool;
    pool.create(engine::workerThreadCount(0, int(std::thread::hardware_concurrency())));
    engine::AcousticEngine engine(engine::EngineHooks{&pool});
    engine::EngineSettings settings;
    settings.frameSize = 4096;
    settings.baseDistance_m = 2.0f;
    if (!engine.install(settings, project.mics())) {
        return;
    }
    engine::RenderState state;
    engine::MapRenderer renderer(state);
    app::RecordAnalyzer analyzer(project, engine);
    std::printf("new map at a new position (64 microphones, frame 4096, 384x216):\n");
    for (const double t : {5.0, 1.0, 8.5, 3.25, 9.9}) {
        const auto begin = std::chrono::steady_clock::now();
        analyzer.run(t, t + 1e-6, [&](const app::AnalysisMap&) {
            renderer.render(engine.map(), engine.mapWidth(), engine.mapHeight(),
                            engine.frame().mapRate_hz);
            return false;
        });
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin)
                .count();
        std::printf("  at %.2f s: %.0f ms (%.3f s of record through the engine)\n", t, ms,
                    analyzer.processed_s());
    }
}

} // namespace

int main(int argc, char** argv) {
    const std::string folder = argc > 1 ? argv[1] : "analyze-bench";
    std::filesystem::create_directories(folder);
    const std::string project = writeProject(folder, 10.0);
    if (project.empty()) {
        std::fprintf(stderr, "analyze_bench: cannot write the project into %s\n", folder.c_str());
        return 1;
    }
    const std::string out = " --out " + folder + "/out";
    run(project + out);
    run(project + " --grid 96x54" + out);
    run(project + " --frame 2048 --overlap 2" + out);
    run(project + " --annotated mp4" + out);
    seekLatency(project);
    return 0;
}
