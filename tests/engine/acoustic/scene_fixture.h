#pragma once

// Running the engine on a synthesised scene with small settings that still
// show the physics: 96 x 54 points at 2 m, frames of 1024 samples.

#include "engine/core/acoustic_engine.h"
#include "engine/pool/worker_pool.h"
#include "tools/scene/scene_blocks.h"

#include <cmath>
#include <cstdlib>
#include <vector>

namespace sonavirex::engine::test {

inline EngineSettings smallSettings(int sampleRate = 48000, int hiRes = 1,
                                    Weighting weighting = Weighting::None) {
    EngineSettings s;
    s.sampleRate_hz = sampleRate;
    s.frameSize = 1024;
    s.overlapDivisor = 1;
    s.baseDistance_m = 2.0f;
    s.hiResFactor = hiRes;
    s.grid = array::GridSize{96, 54}; // the smallest 16:9 grid of the table
    s.weighting = weighting;
    s.soundSpeed_mps = 343.0f;
    s.bandLow_hz = 0.0f;
    s.bandHigh_hz = float(sampleRate) / 2.0f;
    return s;
}

inline std::vector<array::MicPosition> micsOf(int count) {
    return array::defaultLayoutForMicCount(count)->positions();
}

struct GridCell {
    int column = 0;
    int row = 0;
};

inline int pointOf(const AcousticEngine& engine, GridCell cell) {
    return cell.row * engine.mapWidth() + cell.column;
}

// Where a source must stand to sit exactly on a grid point.
inline array::Position3 positionOf(const AcousticEngine& engine, GridCell cell) {
    const array::MicPosition& p = engine.beamformer().grid().point(pointOf(engine, cell));
    return array::Position3{p.x, p.y, p.z};
}

inline GridCell cellOf(const AcousticEngine& engine, int point) {
    return GridCell{point % engine.mapWidth(), point / engine.mapWidth()};
}

inline bool withinOneCell(GridCell a, GridCell b) {
    return std::abs(a.column - b.column) <= 1 && std::abs(a.row - b.row) <= 1;
}

// The point of the largest map value, ignoring points within exclusion
// cells of the given ones.
inline int mapPeak(const AcousticEngine& engine, const std::vector<GridCell>& excluded = {},
                   int exclusion = 0) {
    int best = -1;
    const int points = engine.mapWidth() * engine.mapHeight();
    for (int p = 0; p < points; ++p) {
        const GridCell c = cellOf(engine, p);
        bool skip = false;
        for (const GridCell& e : excluded) {
            skip = skip || (std::abs(c.column - e.column) <= exclusion &&
                            std::abs(c.row - e.row) <= exclusion);
        }
        if (!skip && (best < 0 || engine.map()[p] > engine.map()[best])) {
            best = p;
        }
    }
    return best;
}

// Feeds blocks until the analysis window holds only the scene (plus one).
inline void feed(AcousticEngine& engine, scene::SceneBlocks& blocks, int count = 0) {
    if (count == 0) {
        count = engine.frame().fftLength / engine.frame().hop + 1;
    }
    for (int i = 0; i < count; ++i) {
        engine.processBlock(blocks.next());
    }
}

inline scene::SceneDescription sceneFor(const AcousticEngine& engine,
                                        std::vector<scene::PointSource> sources,
                                        double noiseLevel = 0.0) {
    scene::SceneDescription d;
    const auto positions = engine.geometry().positions();
    d.mics.assign(positions.begin(), positions.end());
    d.sources = std::move(sources);
    d.sampleRate_hz = engine.frame().sampleRate_hz;
    d.soundSpeed_mps = engine.settings().soundSpeed_mps;
    d.noiseLevel = noiseLevel;
    return d;
}

} // namespace sonavirex::engine::test
