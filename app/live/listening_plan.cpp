/*
 * Puts a listening plan onto an engine's listening stage, with the beam point and the virtual
 * microphones on the map plane at the given distance.
 */
#include "app/live/listening_plan.h"

#include "engine/listening/listening_stage.h"
#include "infra/log/diagnostic_log.h"

namespace sonavirex::app {

void applyListeningPlan(engine::ListeningStage& stage, float distance_m, const ListeningPlan& plan,
                        std::vector<int32_t>& vmic_ids) {
    const float distance = distance_m;
    if (plan.point) {
        array::MicPosition point = *plan.point;
        point.z = distance;
        stage.setListeningPoint(point);
    }
    // A beam that is written but not heard still has to be computed.
    stage.setCursorLevel(plan.point.has_value() && plan.selection != engine::kListenDirectional);
    // Microphones are rebuilt only when the count changes, so a plan with the same count but moved
    // positions leaves the stage's microphones as they are.
    if (stage.virtualMicCount() != int(plan.vmics.size())) {
        stage.deleteAllVirtualMics();
        vmic_ids.clear();
        for (const array::MicPosition& at : plan.vmics) {
            const int32_t id = stage.nextFreeVirtualMicId();
            if (stage.addVirtualMic(id, array::MicPosition{at.x, at.y, distance}) < 0) {
                log("Listening: no room for virtual microphone %i\n", int(id) + 1);
                // Stops at the first refusal, so vmic_ids holds only the placed microphones and
                // can be shorter than plan.vmics; the log counts ids from 1.
                break;
            }
            vmic_ids.push_back(id);
        }
    }
    stage.setSpeakerGain(plan.speaker_gain);
    stage.select(plan.selection);
}

} // namespace sonavirex::app
