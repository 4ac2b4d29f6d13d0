#pragma once

// The beamformer: the steering grid, the delay table, the pair correlator and
// the lookup tables, and the map they give: for every grid point the sum over
// all pairs of the pair's filtered correlation at the delay a source at that
// point would produce.
//
// Engine thread (with the pool). The tables are constant between build and
// release; map() is overwritten completely by every runMap().

#include "engine/beamformer/direct_map.h"
#include "engine/beamformer/map_path.h"
#include "engine/beamformer/row_change_map.h"
#include "engine/correlation/cross_correlator.h"
#include "engine/geometry/delay_table.h"
#include "engine/geometry/lookup_tables.h"
#include "engine/geometry/steering_grid.h"
#include "engine/settings/engine_settings.h"

#include <functional>

namespace sonavirex::engine {

class WorkerPool;

class Beamformer {
public:
    // Grid, delays ("rijInit0"), correlator ("rijInit1"), map and lookup
    // tables ("rijInit2"), each logged with its build time. progress(percent)
    // is told after each step. The direct and row-change paths keep only
    // the delay range and build no lookup tables. False (and released) on failure.
    bool build(const EngineSettings& settings, const MicArrayGeometry& geometry, WorkerPool* pool,
               const std::function<void(int)>& progress = {}, MapPath path = MapPath::Fastest,
               CorrelationPath correlation = fastestCorrelationPath());
    void release();
    bool built() const { return !map_.empty(); }

    // Fills the map from ccf (job 2 over the pool).
    void runMap(WorkerPool* pool);

    const SteeringGrid& grid() const { return grid_; }
    const DelayTable& delays() const { return delays_; }
    const LookupTables& lookups() const { return lookups_; }
    // The path summing the map (Fastest resolved at build).
    MapPath mapPath() const { return path_; }
    const DirectMap& directMap() const { return direct_; }
    const RowChangeMap& rowChanges() const { return row_changes_; }
    CrossCorrelator& correlator() { return correlator_; }
    const CrossCorrelator& correlator() const { return correlator_; }

    float* map() { return map_.data(); }
    const float* map() const { return map_.data(); }
    int width() const { return grid_.width(); }
    int height() const { return grid_.height(); }
    size_t bytes() const;

private:
    MicArrayGeometry geometry_;
    SteeringGrid grid_;
    DelayTable delays_;
    CrossCorrelator correlator_;
    LookupTables lookups_;
    DirectMap direct_;
    RowChangeMap row_changes_;
    MapPath path_ = MapPath::Table;
    platform::AlignedArray<float> map_;
};

} // namespace sonavirex::engine
