/*
 * Runs "scene" from start to end. It creates a worker pool and builds the engine for the settings
 * and the default layout for the microphone count, installs an optional GPU back-end, and feeds
 * synthesised blocks through processBlock. After the last block it renders the map once with a
 * RenderState that carries only the range, blends the map onto a dark grey picture and writes the
 * PNG. Finally it prints a summary that includes where the map peaks. If the engine cannot be
 * built, the picture cannot be rendered or the file cannot be written, the run prints to stderr
 * and returns kExitFailed.
 */
#include "tools/cli/scene_command.h"

#include "engine/core/acoustic_engine.h"
#include "engine/pool/worker_pool.h"
#include "engine/render/map_renderer.h"
#include "engine/render/overlay_blend.h"
#include "engine/settings/settings_rules.h"
#include "tools/cli/command_line.h"
#include "tools/cli/png_writer.h"
#include "tools/cli/scene_options.h"

#include <cstdio>
#include <thread>

namespace sonavirex::cli {
namespace {

// Where no map colour is, the picture shows this dark grey.
constexpr uint32_t kBackground = 0x202020;

} // namespace

int runSceneCommand(const SceneOptions& options) {
    const int processors = static_cast<int>(std::thread::hardware_concurrency());
    engine::WorkerPool pool;
    // workerThreadCount resolves the requested thread count against hardware_concurrency, which
    // may itself report 0.
    pool.create(engine::workerThreadCount(options.threads, processors));

    engine::AcousticEngine engine(engine::EngineHooks{&pool});
    const auto mics = array::defaultLayoutForMicCount(options.mics)->positions();
    // The same microphone positions feed both the engine and the scene, so the synthesised signals
    // match the array the engine beamforms with.
    if (!engine.install(options.settings, mics)) {
        std::fprintf(stderr, "sonavirex-cli scene: the engine could not be built for these "
                             "settings\n");
        return kExitFailed;
    }
    // This needs an engine that is already built; the report is kept for printMappedBy.
    const app::GpuInstallReport processor = installProcessor(engine, options.processor);
    scene::SceneDescription description;
    description.mics = mics;
    description.sources = options.sources;
    description.sampleRate_hz = engine.frame().sampleRate_hz;
    description.soundSpeed_mps = engine.settings().soundSpeed_mps;
    description.noiseLevel = options.noiseLevel;
    // The sample rate, sound speed and hop come from the built engine, not from the options, and
    // each next() yields one block for processBlock.
    scene::SceneBlocks blocks(description, engine.frame().hop);
    // For example, an fftLength of 4096 and a hop of 1024 give 4096 / 1024 + 1 = 5 blocks.
    const int count =
        options.blocks > 0 ? options.blocks : engine.frame().fftLength / engine.frame().hop + 1;
    for (int i = 0; i < count; ++i) {
        engine.processBlock(blocks.next());
    }

    engine::RenderState state;
    state.setRange(float(options.range_db));
    engine::MapRenderer renderer(state);
    const int width = engine.mapWidth();
    const int height = engine.mapHeight();
    if (!renderer.render(engine.map(), width, height, engine.frame().mapRate_hz)) {
        std::fprintf(stderr, "sonavirex-cli scene: no memory for the picture\n");
        return kExitFailed;
    }
    // Holds 3*width by 3*height pixels, the size written to the PNG, with the background wherever
    // no map colour lands.
    std::vector<uint32_t> picture(size_t(9) * size_t(width) * size_t(height), kBackground);
    renderer.bitmap().read([&](const uint32_t* pixels, int w, int h) {
        const engine::PixelSurface target{picture.data(), w, h, w};
        engine::blendMapOverlay(pixels, w, h, target, engine::OverlayRect{0, 0, w, h},
                                engine::OverlayMode::KeyBlack, 255);
    });
    std::string error;
    if (!writeRgbPng(options.out, picture.data(), 3 * width, 3 * height, error)) {
        std::fprintf(stderr, "sonavirex-cli scene: %s\n", error.c_str());
        return kExitFailed;
    }

    int peak = 0;
    // The strict > keeps the first index among equal maxima, so an all-equal map reports point 0.
    for (int p = 1; p < width * height; ++p) {
        peak = engine.map()[p] > engine.map()[peak] ? p : peak;
    }
    const array::MicPosition& at = engine.beamformer().grid().point(peak);
    std::printf("%d microphones, %d Hz, frame %d, grid %dx%d at %.2f m, %d blocks, %d threads\n",
                options.mics, engine.frame().sampleRate_hz, engine.frame().frameSize, width, height,
                double(engine.settings().baseDistance_m), count, pool.threadCount());
    printMappedBy(engine, processor);
    // The row and column come from the flat index. For example, with a width of 384, peak 1000 is
    // column 232, row 2.
    std::printf("map peak at column %d row %d (x %.3f m, y %.3f m), %.1f dB, window %.1f .. "
                "%.1f dB\n",
                peak % width, peak / width, double(at.x), double(at.y),
                double(state.shownTop_db.load()), double(state.shownBottom_db.load()),
                double(state.shownTop_db.load()));
    std::printf("wrote %s (%dx%d)\n", options.out.c_str(), 3 * width, 3 * height);
    return kExitDone;
}

} // namespace sonavirex::cli
