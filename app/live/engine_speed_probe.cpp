/*
 * Times the acoustic engine on synthetic noise to find how many times faster than real time it
 * maps on this machine. A throwaway engine is installed with the given settings, layout and pool,
 * and fed pseudo-random blocks until maps+1 frames complete. Only blocks after the first complete
 * frame are timed, and the engine is uninstalled before the ratio is returned.
 */
#include "app/live/engine_speed_probe.h"

#include "engine/core/acoustic_engine.h"
#include "platform/tick_clock.h"

#include <cstdint>
#include <vector>

namespace sonavirex::app {

double measureRealTimeRatio(const engine::EngineSettings& settings,
                            const array::ArrayLayout& layout, engine::WorkerPool* pool, int maps) {
    engine::EngineHooks hooks;
    hooks.pool = pool;
    engine::AcousticEngine engine(hooks);
    const bool family64 = layout.family == array::DeviceFamily::Channels64;
    const std::vector<array::MicPosition> mics = layout.positions();
    if (!engine.install(settings.validated(family64), mics)) {
        return 0.0;
    }
    const engine::FrameQuantities& frame = engine.frame();
    std::vector<int32_t> samples(size_t(frame.channelBlockLength));
    // The seed is fixed, so every call feeds the same noise and runs with different settings
    // compare alike.
    uint32_t state = 12345u;
    const engine::SampleBlock block{std::span<const int32_t>(samples), frame.channels};
    int counted = 0;
    int64_t ticks = 0;
    // map counts completed frames. With maps 3 the loop ends after four frames, the first one
    // untimed, so counted is 3. With maps 0 or less counted stays 0 and the result is 0.
    for (int map = 0; map <= maps;) {
        for (int32_t& s : samples) {
            state = state * 1664525u + 1013904223u;
            s = int32_t(state & 0xffffff00u) >> 4; // noise well below full scale
        }
        const int64_t start = platform::steadyTicks();
        engine.processBlock(block);
        const int64_t spent = platform::steadyTicks() - start;
        if (map > 0) {
            ticks += spent;
        }
        if (engine.frameComplete()) {
            counted += map > 0 ? 1 : 0;
            ++map;
        }
    }
    engine.uninstall();
    if (counted == 0 || ticks <= 0) {
        return 0.0;
    }
    // Frame time over time spent per frame: frameTicks 1000 with 3 frames in 600 ticks gives 5.0.
    return double(frame.frameTicks) * counted / double(ticks);
}

} // namespace sonavirex::app
