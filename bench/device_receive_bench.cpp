// The whole receive path (device threads, transfer FIFO, UsbRxThread with its
// reorder join and unpacking, the sample ring) fed by the emulated 64-channel
// array at 48 kHz, with a consumer emptying the ring as the processing
// thread would.
//   BM_ReceiveUnpaced64: the array as fast as the path takes it; realtime is
//     the multiple of real time (the emulator's own packing shares the cores,
//     so this is a lower bound).
//   BM_ReceiveRealTime64: the array paced at real time; cpu_share is the CPU
//     time of the device threads and UsbRxThread over wall time (1.0 = one
//     core), emulator_share that of the emulator's pacer.
// Run: build/release/bench/device_receive_bench
#include "array/ring/sample_ring.h"
#include "device/connection/device_manager.h"
#include "device/emulator/emulated_array.h"

#include <atomic>
#include <chrono>
#include <dirent.h>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <benchmark/benchmark.h>

namespace {

using namespace sonavirex;
using namespace sonavirex::device;
using namespace std::chrono_literals;

constexpr double kSampleRate = 48000.0;
constexpr int kFramesPerBlock = 5;

// CPU seconds of this process's threads whose name starts with prefix.
double threadCpuSeconds(const std::string& prefix) {
    double seconds = 0.0;
    DIR* dir = opendir("/proc/self/task");
    if (dir == nullptr) {
        return 0.0;
    }
    const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    while (dirent* entry = readdir(dir)) {
        const std::string task = std::string("/proc/self/task/") + entry->d_name;
        std::ifstream comm(task + "/comm");
        std::string name;
        if (!std::getline(comm, name) || name.rfind(prefix, 0) != 0) {
            continue;
        }
        std::ifstream stat(task + "/stat");
        std::string line;
        std::getline(stat, line);
        const size_t close = line.rfind(')');
        if (close == std::string::npos) {
            continue;
        }
        std::vector<std::string> fields;
        std::string field;
        for (size_t i = close + 2; i <= line.size(); ++i) {
            if (i == line.size() || line[i] == ' ') {
                fields.push_back(field);
                field.clear();
            } else {
                field += line[i];
            }
        }
        // Fields after the name: state is 0, utime 11, stime 12.
        if (fields.size() > 12) {
            seconds += (std::stod(fields[11]) + std::stod(fields[12])) / ticks;
        }
    }
    closedir(dir);
    return seconds;
}

struct Consumer {
    explicit Consumer(array::SampleRing& ring) : ring_(ring), thread_([this] { run(); }) {}
    ~Consumer() {
        stop_.store(true);
        thread_.join();
    }
    void run() {
        std::vector<int32_t> block(64 * 1024);
        while (!stop_.load()) {
            if (ring_.fillLevel() == 0) {
                ring_.waitForBlock(5ms);
                continue;
            }
            ring_.take(block.data(), std::min<uint32_t>(ring_.fillLevel(), 64 * 1024));
        }
    }
    array::SampleRing& ring_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

void runReceive(benchmark::State& state, bool paced) {
    const array::ArrayLayout& layout = *array::defaultLayoutForMicCount(64);
    EmulatorConfig emulator;
    emulator.layout = &layout;
    emulator.paced = paced;
    emulator.packets_per_transfer = 32;
    EmulatedArray array(emulator);
    array::SampleRing ring;
    ring.setBlockSamples(64 * 512);
    DeviceManagerConfig config;
    config.layout = &layout;
    config.timings.stop_settle_ms = 0;
    DeviceManager manager(array, ring, nullptr, config);
    if (!manager.initialise() || !manager.startStreaming()) {
        state.SkipWithError("the emulated array did not start");
        return;
    }
    Consumer consumer(ring);
    const auto run_for = paced ? 3s : 2s;
    uint64_t blocks = 0;
    double wall = 0.0, path_cpu = 0.0, emulator_cpu = 0.0;
    for (auto _ : state) {
        const uint64_t blocks0 = manager.receiveStats().blocks_appended;
        const double path0 = threadCpuSeconds("DvThread") + threadCpuSeconds("UsbRxThread");
        const double emu0 = threadCpuSeconds("EmulatedArray");
        const auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(run_for);
        wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        blocks = manager.receiveStats().blocks_appended - blocks0;
        path_cpu = threadCpuSeconds("DvThread") + threadCpuSeconds("UsbRxThread") - path0;
        emulator_cpu = threadCpuSeconds("EmulatedArray") - emu0;
    }
    manager.stopStreaming();
    const double seconds_of_audio = static_cast<double>(blocks) * kFramesPerBlock / kSampleRate;
    state.counters["realtime"] = seconds_of_audio / wall;
    state.counters["cpu_share"] = path_cpu / wall;
    if (paced) {
        state.counters["emulator_share"] = emulator_cpu / wall;
    }
    state.counters["gap_blocks"] = static_cast<double>(manager.receiveStats().join.blocks_filled);
}

void BM_ReceiveUnpaced64(benchmark::State& state) {
    runReceive(state, false);
}
void BM_ReceiveRealTime64(benchmark::State& state) {
    runReceive(state, true);
}

BENCHMARK(BM_ReceiveUnpaced64)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReceiveRealTime64)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
