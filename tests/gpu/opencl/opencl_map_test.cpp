// The OpenCL back-end on PoCL's CPU device against the CPU path: the same
// scene through two engines, one mapping on the CPU and one through OpenCL,
// must give the same map (within 1e-5 of its peak) and the same source cell.
#include "app/gpu/gpu_backends.h"
#include "engine/acoustic/scene_fixture.h"

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

namespace sonavirex::app {
namespace {

using engine::AcousticEngine;
using engine::test::GridCell;

// Compares OpenCL maps with CPU maps over a table of eight cases that vary microphone count, frame
// size, resolution level, weighting, black-hole layout and beamformer form. Each case installs two
// engines with the same settings and places the same holes in both. Both engines are then fed the
// same two-source noise scene in hop-sized blocks. The checks are that the second engine's map
// came through OpenCL, that the largest point difference stays within the bound and that both
// peaks fall on the same point.
enum class Holes { None, Cursor, Corner };

// One comparison case: hiRes is passed to smallSettings as its resolution argument, and holes
// picks the black-hole layout placed in both engines.
struct MapCase {
    const char* name;
    int mics;
    int frameSize;
    int hiRes;
    engine::Weighting weighting;
    Holes holes;
    gpu::BeamformerForm form;
};

// OpenCL only, on a CPU-type device, with the beamformer form under test; the kernel folder and
// INI path are not set here.
GpuInstallChoice poclChoice(gpu::BeamformerForm form) {
    GpuInstallChoice choice;
    choice.enableCuda = false;
    choice.opencl.deviceType = gpu::kOpenClTypeCpu;
    choice.opencl.form = form;
    choice.opencl.timeout = std::chrono::milliseconds(60000); // a loaded CI machine
    return choice;
}

engine::EngineSettings settingsFor(const MapCase& c) {
    engine::EngineSettings s = engine::test::smallSettings(48000, c.hiRes, c.weighting);
    s.frameSize = c.frameSize;
    return s;
}

// Cursor puts one large hole on the source; Corner puts a large one at the grid corner (halfWidth,
// -halfHeight) and a small one on the source.
void placeHoles(AcousticEngine& engine, Holes holes, const array::Position3& source) {
    const engine::SteeringGrid& grid = engine.beamformer().grid();
    if (holes == Holes::Cursor) {
        engine.blackHoles().place(source.x, source.y, true, engine::BlackHoleSize::Large);
    } else if (holes == Holes::Corner) {
        engine.blackHoles().place(grid.halfWidth(), -grid.halfHeight(), false,
                                  engine::BlackHoleSize::Large);
        engine.blackHoles().place(source.x, source.y, false, engine::BlackHoleSize::Small);
    }
}

class OpenClMap : public ::testing::TestWithParam<MapCase> {};

TEST_P(OpenClMap, MatchesTheCpuPath) {
    const MapCase& c = GetParam();
    AcousticEngine cpu;
    AcousticEngine gpu;
    ASSERT_TRUE(cpu.install(settingsFor(c), engine::test::micsOf(c.mics)));
    ASSERT_TRUE(gpu.install(settingsFor(c), engine::test::micsOf(c.mics)));
    const GpuInstallChoice choice = poclChoice(c.form);
    const GpuInstallReport report = installGpuBackends(gpu, choice);
    ASSERT_TRUE(report.opencl.installed) << report.opencl.failure;
    gpu.selectGpu(engine::GpuKind::OpenCl, true);

    const GridCell cell{cpu.mapWidth() / 3, cpu.mapHeight() / 2};
    const array::Position3 source = engine::test::positionOf(cpu, cell);
    // Holes go in before any frame, so both engines mask the same points from the first map on.
    placeHoles(cpu, c.holes, source);
    placeHoles(gpu, c.holes, source);
    // A second, weaker-placed source at three quarters across and a quarter down, with a different
    // noise signal, so the map has two peaks to rank.
    const auto scene = engine::test::sceneFor(
        cpu, {{source, scene::noiseSignal(7)},
              {engine::test::positionOf(cpu, {cpu.mapWidth() * 3 / 4, cpu.mapHeight() / 4}),
               scene::noiseSignal(11)}});
    // Two readers over one scene, so each engine reads the whole scene from its start.
    scene::SceneBlocks cpuBlocks(scene, cpu.frame().hop);
    scene::SceneBlocks gpuBlocks(scene, gpu.frame().hop);
    engine::test::feed(cpu, cpuBlocks);
    engine::test::feed(gpu, gpuBlocks);

    ASSERT_EQ(gpu.lastMapProcessor(), AcousticEngine::kOpenClMapped);
    const int points = cpu.mapWidth() * cpu.mapHeight();
    float peak = 0.0f;
    // The peak comes first so that the tolerance scales with the map, e.g. a peak of 0.5 allows
    // differences up to 5e-6.
    for (int p = 0; p < points; ++p) {
        peak = std::max(peak, std::abs(cpu.map()[p]));
    }
    // A zero peak would make the bound zero, so a map must exist before the comparison means
    // anything.
    ASSERT_GT(peak, 0.0f);
    float worst = 0.0f;
    int at = 0;
    // Keeps where the largest difference falls so the failure message can name that point and both
    // values.
    for (int p = 0; p < points; ++p) {
        const float diff = std::abs(cpu.map()[p] - gpu.map()[p]);
        if (diff > worst) {
            worst = diff;
            at = p;
        }
    }
    EXPECT_LE(worst, 1e-5f * peak) << "point " << at << ": CPU " << cpu.map()[at] << ", OpenCL "
                                   << gpu.map()[at] << ", peak " << peak;
    EXPECT_EQ(engine::test::mapPeak(cpu), engine::test::mapPeak(gpu));
}

using engine::Weighting;
using gpu::BeamformerForm;
// Each combination of 16 or 32 microphones, 256 or 4096 samples and hi-res 1 or 2 appears once; A
// and C weighting appear once each.
const MapCase kMapCases[] = {
    {"m16_f256_hr1_none_loop", 16, 256, 1, Weighting::None, Holes::None, BeamformerForm::Loop},
    {"m16_f256_hr2_cursor_vector", 16, 256, 2, Weighting::None, Holes::Cursor,
     BeamformerForm::Vector},
    {"m16_f4096_hr1_corner_vector", 16, 4096, 1, Weighting::None, Holes::Corner,
     BeamformerForm::Vector},
    {"m16_f4096_hr2_none_loop_a", 16, 4096, 2, Weighting::A, Holes::None, BeamformerForm::Loop},
    {"m32_f256_hr1_cursor_loop", 32, 256, 1, Weighting::None, Holes::Cursor, BeamformerForm::Loop},
    {"m32_f256_hr2_corner_vector_c", 32, 256, 2, Weighting::C, Holes::Corner,
     BeamformerForm::Vector},
    {"m32_f4096_hr1_none_vector", 32, 4096, 1, Weighting::None, Holes::None,
     BeamformerForm::Vector},
    {"m32_f4096_hr2_cursor_loop", 32, 4096, 2, Weighting::None, Holes::Cursor,
     BeamformerForm::Loop},
};

// Each case's name becomes its test name.
INSTANTIATE_TEST_SUITE_P(Pocl, OpenClMap, ::testing::ValuesIn(kMapCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace sonavirex::app
