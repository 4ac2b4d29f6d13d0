#pragma once

// What the engine host sets up for listening each time it builds the
// engine: the directional beam's point, the placed virtual microphones (in
// the order given; their ids are 0, 1, ...), the selection the output hears
// and the speaker gain. A ListeningTap sees every complete frame's
// listening signals on the processing thread, all of them at once (the
// beam and each microphone), for writers that keep them.

#include "array/layouts/array_layouts.h"
#include "engine/listening/listening_selection.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace sonavirex::engine {
class ListeningStage;
}

namespace sonavirex::app {

struct ListeningPlan {
    std::optional<array::MicPosition> point; // the beam's point on the grid plane
    std::vector<array::MicPosition> vmics;   // placed microphones, ids 0..n-1
    int32_t selection = engine::kListenNothing;
    float speaker_gain = 1.0f;
};

// Sets the plan on an engine's listening stage at the map plane's distance:
// the beam's point (computed even when it is written but not heard), the
// virtual microphones when their count differs from the stage's (their ids
// kept in vmic_ids, in the plan's order), the gain and the selection.
void applyListeningPlan(engine::ListeningStage& stage, float distance_m, const ListeningPlan& plan,
                        std::vector<int32_t>& vmic_ids);

class ListeningTap {
public:
    virtual ~ListeningTap() = default;
    // Processing thread, after a frame completed (the engine's processing
    // lock is not held; the stage is not changed until the next block).
    // Must not block.
    virtual void listeningFrame(const engine::ListeningStage& stage,
                                std::span<const int32_t> vmic_ids) = 0;
};

} // namespace sonavirex::app
