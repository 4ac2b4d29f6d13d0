/*
 * Carries the map view's listening and virtual-microphone requests to the engine host. A new
 * listening point, or a virtual microphone to listen to, goes into a copy of the host's listening
 * plan that is then stored back, so the choice holds for later builds too. Deleting virtual
 * microphones and reading which one is heard run inside host_.withEngine on the built engine's
 * listening stage, and do nothing when no engine is built.
 */
#include "app/live/live_map_targets.h"

#include "engine/listening/listening_selection.h"

namespace sonavirex::app {

using engine::AcousticEngine;

void LiveMapTargets::setListeningPoint(float x_m, float y_m) {
    // A handler from the window takes the point over completely; the plan is then left alone here.
    if (point_handler_) {
        point_handler_(x_m, y_m);
        return;
    }
    ListeningPlan plan = host_.listeningPlan();
    plan.point = array::MicPosition{x_m, y_m, 0.0f};
    host_.setListeningPlan(plan);
}

bool LiveMapTargets::deleteVirtualMic(int32_t id) {
    bool deleted = false;
    host_.withEngine([&](AcousticEngine& engine) {
        engine::ListeningStage& stage = engine.listening();
        // The selection is cleared before the delete, so it never names the removed microphone.
        if (stage.selection() == engine::kListenVirtualMicBase + id) {
            stage.select(engine::kListenNothing);
        }
        deleted = stage.deleteVirtualMic(id);
    });
    return deleted;
}

void LiveMapTargets::deleteAllVirtualMics() {
    host_.withEngine([&](AcousticEngine& engine) {
        engine::ListeningStage& stage = engine.listening();
        if (engine::listensToVirtualMic(stage.selection())) {
            stage.select(engine::kListenNothing);
        }
        stage.deleteAllVirtualMics();
    });
}

void LiveMapTargets::listenToVirtualMic(int32_t id) {
    // A negative id selects nothing; id 3, for example, becomes kListenVirtualMicBase + 3.
    const int32_t selection = id >= 0 ? engine::kListenVirtualMicBase + id : engine::kListenNothing;
    ListeningPlan plan = host_.listeningPlan();
    plan.selection = selection;
    host_.setListeningPlan(plan);
}

int32_t LiveMapTargets::listenedVirtualMic() const {
    // Stays -1 when no engine is built, since the lambda then never runs.
    int32_t id = -1;
    host_.withEngine([&](const AcousticEngine& engine) {
        const int32_t selection = engine.listening().selection();
        id = engine::listensToVirtualMic(selection) ? engine::virtualMicOf(selection) : -1;
    });
    return id;
}

} // namespace sonavirex::app
