// The re-analysis's speed: writes a 64-microphone 48 kHz project of a known
// scene (10 s, two noise sources) and runs "sonavirex-cli analyze" over it at
// the default settings (the project's frame 4096, 384x216), then at a few
// others, printing each run's summary line with its real-time factor.
//
//   analyze_bench [FOLDER]   (default: analyze-bench in the current folder)

#include "array/layouts/array_layouts.h"
#include "device/emulator/scene_signal.h"
#include "storage/project/project_file.h"
#include "storage/record/record_geometry.h"
#include "storage/support/record_files.h"

#include <cstdio>
#include <filesystem>
#include <string>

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
    return 0;
}
