/*
 * Converts a built beamformer's geometry, correlation length and delay table into the GPU frame
 * configuration. It also turns an eraser snapshot into the GPU hole list.
 */
#include "app/gpu/gpu_frame_setup.h"

namespace sonavirex::app {

gpu::GpuFrameConfig gpuFrameConfigOf(const engine::Beamformer& beamformer) {
    gpu::GpuFrameConfig config;
    const engine::DelayTable& delays = beamformer.delays();
    const engine::CrossCorrelator& correlator = beamformer.correlator();
    const engine::MicArrayGeometry& geometry = delays.geometry();
    config.mics = geometry.micCount();
    for (const engine::MicPair& pair : geometry.pairs()) {
        // Microphone indices are narrowed to uint8_t.
        config.pairs.push_back({uint8_t(pair.first), uint8_t(pair.second)});
    }
    config.fftLength = correlator.correlationLength();
    config.minDelay = delays.minDelay();
    config.maxDelay = delays.maxDelay();
    config.points = delays.pointCount();
    const size_t pairs = size_t(delays.pairCount());
    config.lookup.resize(size_t(config.points) * pairs);
    for (int p = 0; p < config.points; ++p) {
        const int32_t* row = delays.row(p);
        uint16_t* out = config.lookup.data() + size_t(p) * pairs;
        for (size_t n = 0; n < pairs; ++n) {
            // Delays are stored as offsets from minDelay. With minDelay -12, a delay of 5 becomes
            // 17. The lookup is row-major, with one row of pairCount entries per point.
            out[n] = uint16_t(row[n] - config.minDelay);
        }
    }
    return config;
}

void gpuHolesOf(const engine::BlackHoleRecords& records, int points,
                std::vector<gpu::GpuHole>& out) {
    out.clear();
    // A record after the first with a negative point ends the walk. The first record may be
    // inactive without ending it. Each hole's size is passed as size - 1, and at most kGpuMaxHoles
    // are kept.
    for (int r = 0; r < engine::kBlackHoleRecords - 1; ++r) {
        const engine::BlackHole& hole = records[size_t(r)];
        if (r > 0 && hole.point < 0) {
            break;
        }
        if (hole.point < 0 || hole.point >= points || hole.size <= 0) {
            continue;
        }
        if (int(out.size()) < gpu::kGpuMaxHoles) {
            out.push_back({hole.point, hole.size - 1});
        }
    }
}

} // namespace sonavirex::app
