#include "engine/beamformer/map_path.h"

#include "engine/simd/asm_module.h"

namespace sonavirex::engine {

MapPath fastestMapPath() {
    // The direct map's AVX2 form takes eight points a vector and two
    // permutes and a blend per lookup: the row changes beat it by about two
    // to one, and the streamed table by more.
    return Asm_x64::useAvx512() ? MapPath::Direct : MapPath::RowChanges;
}

const char* mapPathName(MapPath path) {
    switch (path) {
    case MapPath::Direct:
        return "direct";
    case MapPath::RowChanges:
        return "row changes";
    case MapPath::Fastest:
        return "fastest";
    case MapPath::Table:
        break;
    }
    return "table";
}

} // namespace sonavirex::engine
