// The direct map and the row changes against the table path inside the
// engine, on physical scenes: the same correlations summed each way give maps
// equal to float rounding and the same peak, at the source; with a black hole
// placed the eraser works from delays worked out on request and every path
// still agrees. The beamformer's memory without the tables is a small part of
// the table path's.

#include "scene_fixture.h"

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

namespace sonavirex::engine {
namespace {

using test::GridCell;

struct PathCase {
    int mics;
    array::GridSize grid;
    float fieldScale; // narrower field: a denser grid, whose tiles share windows
};

EngineSettings settingsFor(const PathCase& c) {
    EngineSettings s = test::smallSettings();
    s.grid = c.grid;
    s.halfFieldTanX *= c.fieldScale;
    s.halfFieldTanY *= c.fieldScale;
    return s;
}

void expectSameMaps(const AcousticEngine& table, const AcousticEngine& direct, const char* what) {
    const int points = table.mapWidth() * table.mapHeight();
    float largest = 0.0f;
    for (int p = 0; p < points; ++p) {
        largest = std::max(largest, std::fabs(table.map()[p]));
    }
    ASSERT_GT(largest, 0.0f) << what;
    for (int p = 0; p < points; ++p) {
        ASSERT_NEAR(direct.map()[p], table.map()[p], 1e-5f * largest) << what << " point " << p;
    }
    EXPECT_EQ(test::mapPeak(direct), test::mapPeak(table)) << what;
}

TEST(MapPath, EveryPathGivesTheTablesMapOfAScene) {
    WorkerPool pool;
    pool.create(2);
    const GridCell source{40, 25};
    for (const PathCase& c : {PathCase{16, {96, 54}, 1.0f}, PathCase{64, {128, 72}, 0.4f},
                              PathCase{48, {80, 60}, 1.0f}}) {
        AcousticEngine table(EngineHooks{.pool = &pool, .mapPath = MapPath::Table});
        AcousticEngine direct(EngineHooks{.pool = &pool, .mapPath = MapPath::Direct});
        AcousticEngine rows(EngineHooks{.pool = &pool, .mapPath = MapPath::RowChanges});
        ASSERT_TRUE(table.install(settingsFor(c), test::micsOf(c.mics)));
        ASSERT_TRUE(direct.install(settingsFor(c), test::micsOf(c.mics)));
        ASSERT_TRUE(rows.install(settingsFor(c), test::micsOf(c.mics)));
        EXPECT_EQ(table.beamformer().mapPath(), MapPath::Table);
        EXPECT_EQ(direct.beamformer().mapPath(), MapPath::Direct);
        EXPECT_EQ(rows.beamformer().mapPath(), MapPath::RowChanges);
        EXPECT_LT(direct.beamformer().bytes() * 4, table.beamformer().bytes());
        EXPECT_LT(rows.beamformer().bytes() * 4, table.beamformer().bytes());
        const auto scene = test::sceneFor(
            table, {{test::positionOf(table, source), scene::noiseSignal(3)}}, 0.002);
        scene::SceneBlocks forTable(scene, table.frame().hop);
        scene::SceneBlocks forDirect(scene, direct.frame().hop);
        scene::SceneBlocks forRows(scene, rows.frame().hop);
        test::feed(table, forTable);
        test::feed(direct, forDirect);
        test::feed(rows, forRows);
        expectSameMaps(table, direct, "scene, direct");
        expectSameMaps(table, rows, "scene, row changes");
        EXPECT_TRUE(test::withinOneCell(test::cellOf(direct, test::mapPeak(direct)), source));
        EXPECT_TRUE(test::withinOneCell(test::cellOf(rows, test::mapPeak(rows)), source));

        for (AcousticEngine* engine : {&table, &direct, &rows}) {
            const array::Position3 at = test::positionOf(*engine, source);
            engine->blackHoles().place(float(at.x), float(at.y), false, BlackHoleSize::Large);
            ASSERT_TRUE(engine->recomputeMap(false));
        }
        expectSameMaps(table, direct, "with a black hole, direct");
        expectSameMaps(table, rows, "with a black hole, row changes");
    }
}

} // namespace
} // namespace sonavirex::engine
