// The GPU back-ends beside the CPU engine, in one run on one scene: the time
// of a whole block (spectra included) with the map on the CPU, on OpenCL
// (PoCL's CPU device here: correctness, not speed, is what it shows) and on
// the host emulation of the CUDA runtime; and the map stage's work per frame
// from which a real card's frame time can be estimated.
//
//   build/release/bench/gpu_bench [--mics 32] [--frame 4096] [--grid 384x216] [--blocks 8]

#include "app/gpu/gpu_backends.h"
#include "app/gpu/gpu_frame_setup.h"
#include "engine/core/acoustic_engine.h"
#include "engine/pool/worker_pool.h"
#include "gpu/cuda/cuda_host_emulation.h"
#include "tools/scene/scene_blocks.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace sonavirex;

namespace {

// The run's options, with the defaults used when an argument is not given; width and height
// together form the map grid.
struct Setup {
    int mics = 32;
    int frame = 4096;
    int width = 384;
    int height = 216;
    int blocks = 8;
};

// Takes the list by value, so sorting leaves the caller's list as it was. For an even count it
// returns the upper middle: 8 times give index 4, the fifth smallest. An empty list gives 0.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// Only the frame size and grid follow the options; every other setting is fixed, so each row runs
// the same engine configuration.
engine::EngineSettings settingsOf(const Setup& s) {
    engine::EngineSettings settings;
    settings.frameSize = s.frame;
    settings.overlapDivisor = 1;
    settings.grid = array::GridSize{s.width, s.height};
    settings.baseDistance_m = 3.0f;
    settings.bandLow_hz = 0.0f;
    settings.bandHigh_hz = 24000.0f;
    return settings;
}

// Median ms per block over the run, after the blocks that fill the window.
double blockTime(engine::AcousticEngine& engine, const Setup& s, const char*& mapped) {
    // The scene is built from the engine's own microphone positions, sample rate and sound speed,
    // so the simulated signal matches what the engine expects.
    scene::SceneDescription d;
    const auto positions = engine.geometry().positions();
    d.mics.assign(positions.begin(), positions.end());
    // Puts the source on a grid point a third of the way into the map. For 384x216 the index is
    // 82944/3 + 96 = 27744, which is row 72, column 96.
    const array::MicPosition& p = engine.beamformer().grid().point(
        engine.mapWidth() * engine.mapHeight() / 3 + engine.mapWidth() / 4);
    d.sources = {{array::Position3{p.x, p.y, p.z}, scene::noiseSignal(5)}};
    d.sampleRate_hz = engine.frame().sampleRate_hz;
    d.soundSpeed_mps = engine.settings().soundSpeed_mps;
    // Blocks advance by the engine's hop, so each call to next() is one frame's worth of new
    // samples.
    scene::SceneBlocks blocks(d, engine.frame().hop);
    for (int i = 0; i < 2; ++i) {
        engine.processBlock(blocks.next());
    }
    // Only processBlock is timed; fetching the next block from the scene happens before the clock
    // starts.
    std::vector<double> times;
    for (int i = 0; i < s.blocks; ++i) {
        const engine::SampleBlock block = blocks.next();
        const auto start = std::chrono::steady_clock::now();
        engine.processBlock(block);
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    // This is read after the last timed block, so it names the processor that mapped that block.
    const int who = engine.lastMapProcessor();
    mapped = who == engine::AcousticEngine::kOpenClMapped ? "OpenCL"
             : who == engine::AcousticEngine::kCudaMapped ? "CUDA (emulated)"
                                                          : "CPU";
    return median(times);
}

} // namespace

int main(int argc, char** argv) {
    Setup s;
    // Options come in name/value pairs. A trailing name without a value is ignored, and an unknown
    // name is skipped together with its value.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--mics") {
            s.mics = std::atoi(argv[i + 1]);
        } else if (option == "--frame") {
            s.frame = std::atoi(argv[i + 1]);
        } else if (option == "--blocks") {
            // Kept at least 1, so the median always has a time to report.
            s.blocks = std::max(1, std::atoi(argv[i + 1]));
        } else if (option == "--grid") {
            // If the value does not parse, the defaults stay. A value such as "400" sets only the
            // width.
            std::sscanf(argv[i + 1], "%dx%d", &s.width, &s.height);
        }
    }
    engine::WorkerPool pool;
    pool.create(engine::workerThreadCount(0, int(std::thread::hardware_concurrency())));
    const auto mics = array::defaultLayoutForMicCount(s.mics)->positions();

    // For the CPU row both back-ends are disabled, so its kind is never consulted.
    struct Row {
        const char* asked;
        app::GpuInstallChoice choice;
        engine::GpuKind kind;
    };
    app::GpuInstallChoice opencl;
    opencl.enableCuda = false;
    opencl.opencl.deviceType = 0x0E;
    opencl.opencl.timeout = std::chrono::milliseconds(60000);
    app::GpuInstallChoice cuda;
    cuda.enableOpenCl = false;
    cuda.cudaTable = &gpu::cudaHostEmulation();
    cuda.cudaTimeout = std::chrono::milliseconds(600000);
    app::GpuInstallChoice none;
    none.enableOpenCl = none.enableCuda = false;
    // The CPU row comes first, so its time becomes the baseline for the "vs CPU" column.
    const Row rows[] = {{"CPU", none, engine::GpuKind::OpenCl},
                        {"OpenCL", opencl, engine::GpuKind::OpenCl},
                        {"CUDA", cuda, engine::GpuKind::Cuda}};

    std::printf("%d microphones, frame %d, grid %dx%d, %d blocks each, %d workers\n", s.mics,
                s.frame, s.width, s.height, s.blocks, pool.threadCount());
    std::printf("%-8s %-18s %12s %10s\n", "asked", "mapped on", "ms/block", "vs CPU");
    double cpuMs = 0.0;
    gpu::GpuFrameConfig config;
    for (const Row& row : rows) {
        // A fresh engine is built for each row, so a back-end installed for one row does not carry
        // into the next. The worker pool is shared by all rows.
        engine::AcousticEngine engine(engine::EngineHooks{&pool});
        if (!engine.install(settingsOf(s), mics)) {
            std::printf("the engine could not be built\n");
            return 1;
        }
        // Overwritten on each row. Every row uses the same settings, so the last value describes
        // the work of any of them.
        config = app::gpuFrameConfigOf(engine.beamformer());
        const app::GpuInstallReport report = app::installGpuBackends(engine, row.choice);
        // Only the GPU rows check the report. A back-end that failed to install prints its
        // failure, and the row is skipped without timing.
        if (row.choice.enableOpenCl || row.choice.enableCuda) {
            const app::GpuBackendState& state =
                row.kind == engine::GpuKind::OpenCl ? report.opencl : report.cuda;
            if (!state.installed) {
                std::printf("%-8s not available: %s\n", row.asked, state.failure.c_str());
                continue;
            }
            engine.selectGpu(row.kind, true);
        }
        const char* mapped = "";
        const double ms = blockTime(engine, s, mapped);
        // The first row that gets timed sets the baseline, and that is the CPU row, because it
        // cannot be skipped.
        if (cpuMs == 0.0) {
            cpuMs = ms;
        }
        std::printf("%-8s %-18s %12.2f %9.2fx\n", row.asked, mapped, ms, ms / cpuMs);
    }

    // The work a frame asks of a card: what limits a real one.
    const double n = config.fftLength;
    const double p = config.pairCount();
    const double q = config.points;
    const double sLen = double(config.runLength());
    // There are P/2 transforms of length N at 5·N·log2 N operations each. For N 4096 that is
    // 5·4096·12 = 245760 operations per transform.
    const double fftFlop = p / 2 * 5 * n * std::log2(n);
    // Each of the Q map points reads one value per pair.
    const double mapReads = q * p;
    // 8 bytes for each of the N values of every microphone go up per frame.
    const double upload = 8.0 * n * config.mics;
    // 4 bytes per map point come back.
    const double download = 4.0 * q;
    std::printf("\nper frame: N %d, P %d, S %d, Q %d\n", config.fftLength, config.pairCount(),
                int(sLen), config.points);
    std::printf("  cross-spectra: %.1f M complex products\n", p * n / 2 / 1e6);
    std::printf("  FFTs: %.0f transforms of %d, %.2f GFLOP\n", p / 2, config.fftLength,
                fftFlop / 1e9);
    // The lookups are 16-bit, so 2 bytes per read make up the streamed volume.
    std::printf("  map sum: %.1f M adds, %.1f M lookups (16-bit) + %.1f M random ccf reads "
                "(%.0f MB of lookup streamed)\n",
                mapReads / 1e6, mapReads / 1e6, mapReads / 1e6, 2.0 * mapReads / 1e6);
    std::printf("  transfers: %.2f MB up (spectra), %.2f MB down (map)\n", upload / 1e6,
                download / 1e6);
    // Each estimate divides the bytes or operations by the card's stated rate. The map time counts
    // only the lookup stream, not the random reads.
    std::printf("  estimate on a card with 300 GB/s, 10 TFLOPS, 12 GB/s PCIe: map %.2f ms "
                "(lookup stream), FFT %.2f ms, transfers %.2f ms\n",
                2.0 * mapReads / 300e9 * 1e3, fftFlop / 10e12 * 1e3,
                (upload + download) / 12e9 * 1e3);
    return 0;
}
