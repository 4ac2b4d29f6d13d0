#pragma once

// Reclaims the dead space that updates leave in a container (each update
// appends its members and trailer after the old end, so the old tail stays
// behind). The members are copied back to back, in table order and with
// their allocations, into a new file beside the container, which is synced,
// opened again and checked against the old one before it atomically takes
// the container's name. A crash at any point leaves either the old or the
// compacted container under the name; the media members' bytes never
// change. The container is locked as an update locks it, so an update and a
// compaction never run at once.

#include "storage/container/project_container.h"

#include <cstdint>
#include <string>

namespace sonavirex::storage {

struct CompactionResult {
    bool ok = false;
    uint64_t before = 0; // the file's length
    uint64_t after = 0;
    std::string why; // when not ok
};

CompactionResult compactContainer(const std::string& path, const ContainerProgress& progress = {});

} // namespace sonavirex::storage
