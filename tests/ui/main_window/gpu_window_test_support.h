#pragma once

// What the window's GPU tests share: a session with OpenCL installed on
// PoCL's CPU device, the wait for maps from a given processor, and the
// kernel sizes a tuning run stores for its device and configuration.

#include "gpu/common/kernel_tuning.h"
#include "infra/ini/ini_file.h"
#include "window_test_support.h"

#include <QString>
#include <array>
#include <chrono>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

namespace sonavirex::ui::test {

// The known-source session with OpenCL on the CPU device chosen and CUDA
// off; the kernel sizes go to `ini` ("" none). Timeouts are long: PoCL on a
// busy machine is slow to build its kernels.
inline app::LiveSessionOptions openClOptions(const std::string& ini = "") {
    app::LiveSessionOptions options = knownSourceOptions();
    options.gpu.enableOpenCl = true;
    options.gpu.enableCuda = false;
    options.gpu.opencl.deviceType = 2;
    options.gpu.opencl.timeout = std::chrono::milliseconds(60000);
    options.gpu.opencl.iniPath = ini;
    options.gpu_selected = engine::GpuKind::OpenCl;
    return options;
}

enum class MappedByMatch { Prefix, Whole };

// Processes events until `count` maps have arrived and the status bar names
// the processor `by` (its start, or all of it). The hand-moved clock stands
// in for the main timer until real time runs.
inline bool waitForMapsBy(TFormHalcyra& window, ManualClock& clock, uint64_t count,
                          const QString& by, MappedByMatch match = MappedByMatch::Prefix) {
    return waitFor([&] {
        if (!window.controller().realTimeRunning()) {
            clock.ticks.advanceMs(TFormHalcyra::kMainTimerMs);
        }
        const QString mapped = mappedBy(window);
        return mapsArrived(window, count) &&
               (match == MappedByMatch::Whole ? mapped == by : mapped.startsWith(by));
    });
}

// The first lines of the optimisation dialog's console: the device and the
// configuration being tuned.
inline QString tuningConsoleHeading(const gpu::TuningSubject& subject) {
    return QString::asprintf("OpenCL #1 '%s'\nmp%i, pt%i, cc%i, fft%i\n",
                             subject.deviceName.c_str(), subject.pairs, subject.points,
                             subject.ccfLength, subject.fftSize);
}

// The three kernels' sizes stored in `ini` for the subject (0 where none).
inline std::array<int, 3> storedKernelSizes(const std::string& ini,
                                            const gpu::TuningSubject& subject) {
    char section[400];
    std::snprintf(section, sizeof section, "OpenCL(%s)(%i)(%i)(%i)(%i)", subject.deviceName.c_str(),
                  subject.pairs, subject.points, subject.ccfLength, subject.fftSize);
    std::array<int, 3> stored{};
    for (int k = 0; k < 3; ++k) {
        stored[size_t(k)] = iniReadInt(ini, section, "Kernel" + std::to_string(k + 1), 0);
    }
    return stored;
}

// The sizes an engine runs with after reading the stored ones: the device
// may take less than was stored, never something else.
inline void expectRunningWithin(const std::array<int, 3>& running,
                                const std::array<int, 3>& stored) {
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        ASSERT_GT(running[size_t(k)], 0);
        EXPECT_LE(running[size_t(k)], stored[size_t(k)]);
        EXPECT_EQ(stored[size_t(k)] % running[size_t(k)], 0);
    }
}

} // namespace sonavirex::ui::test
