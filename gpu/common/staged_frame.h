#pragma once

// One frame through a back-end's compute thread, the same for every GPU
// back-end: wait until the thread is idle, copy the inputs into its staging
// buffers (the engine thread's until start()), start the frame, wait for it
// and copy the map out. Core is the back-end's state: its hand-over, errors,
// options (timeout), staging buffers (in_re, in_im, hole_info, with_holes,
// out_map) and frame configuration. Engine thread only.

#include "gpu/common/black_hole_info.h"
#include "gpu/common/frame_handover.h"
#include "infra/log/diagnostic_log.h"

#include <cstring>
#include <span>

namespace sonavirex::gpu {

// kernel names the compute step in the time-out line ("RijProcess").
template <typename Core>
FrameStatus runStagedFrame(Core& core, const char* kernel, const float* re, const float* im,
                           std::span<const GpuHole> holes, float* map) {
    if (!core.handover.waitIdle(core.options.timeout)) {
        core.errors.timeOut();
        log("%s time-out error\n", kernel);
        return FrameStatus::TimedOut;
    }
    const size_t count = core.in_re.size();
    std::memcpy(core.in_re.data(), re, count * sizeof(float));
    std::memcpy(core.in_im.data(), im, count * sizeof(float));
    core.with_holes = !holes.empty();
    if (core.with_holes) {
        fillBlackHoleInfo(core.hole_info, holes, core.config.runLength(), core.config.pairCount());
    }
    core.handover.start();
    const FrameStatus status = core.handover.waitFrame(core.options.timeout);
    if (status == FrameStatus::TimedOut) {
        core.errors.timeOut();
        log("%s time-out error\n", kernel);
    } else if (status == FrameStatus::Done) {
        std::memcpy(map, core.out_map.data(), core.out_map.size() * sizeof(float));
    }
    return status;
}

} // namespace sonavirex::gpu
