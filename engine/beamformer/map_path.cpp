#include "engine/beamformer/map_path.h"

#include "engine/simd/asm_module.h"

namespace sonavirex::engine {

MapPath fastestMapPath() {
    // Without AVX2 the direct sum reads one value at a time and the streamed
    // table is quicker.
    return Asm_x64::useAvx2() ? MapPath::Direct : MapPath::Table;
}

const char* mapPathName(MapPath path) {
    return path == MapPath::Direct ? "direct" : "table";
}

} // namespace sonavirex::engine
