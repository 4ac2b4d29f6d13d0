// The emulated 64-channel array at 48 kHz, unpaced, read through the USB
// transport, walked, unpacked and passed through the sample ring on one core.
// samples_per_s counts application samples; realtime is the ratio to what the
// array delivers in real time (64 x 48000 samples per second). Run:
//   build/release/bench/device_bench
#include "array/ring/sample_ring.h"
#include "array/signal/test_signal.h"
#include "array/unpack/packet_set_unpacker.h"
#include "device/emulator/emulated_array.h"
#include "device/emulator/scene_signal.h"
#include "device/protocol/audio_transfer.h"
#include "device/protocol/command_packets.h"
#include "device/protocol/command_sender.h"

#include <array>
#include <vector>

#include <benchmark/benchmark.h>

namespace {

using namespace sonavirex;
using namespace sonavirex::device;

constexpr double kRealTimeSamplesPerSecond = 64.0 * 48000.0;
constexpr int kPacketsPerTransfer = 8;

// Opens the first emulated device, starts its audio, then on each iteration reads one transfer per
// stream, splits the transfers into payloads, unpacks each pair into a block, appends it to the
// ring and empties the ring again; a null signal leaves the emulator's own.
void runArray(benchmark::State& state, std::shared_ptr<SignalSource> signal) {
    const array::ArrayLayout& layout = *array::defaultLayoutForMicCount(64);
    EmulatorConfig config;
    config.layout = &layout;
    config.packets_per_transfer = kPacketsPerTransfer;
    EmulatedArray array(config);
    if (signal) {
        array.setSignal(std::move(signal));
    }
    auto handle = array.open(array.enumerate().at(0));
    CommandSender sender;
    sender.attach(handle.get());
    PacketBuffer packet;
    const uint16_t size = buildStartAudio(sender.takePacketId(), 0, packet);
    // The start command must be written in full, or the benchmark is skipped before any timing.
    if (sender.write(packet, size, 20, true) != size) {
        state.SkipWithError("start failed");
        return;
    }
    array::PacketSetUnpacker unpacker;
    unpacker.install(layout.family, 2);
    array::SampleRing ring;
    // Sized for eight unpacked blocks, as many as there are packets in one transfer.
    std::vector<int32_t> consumed(unpacker.blockSamples() * kPacketsPerTransfer);
    std::array<std::vector<uint8_t>, 2> transfers{std::vector<uint8_t>(4096),
                                                  std::vector<uint8_t>(4096)};
    std::array<std::vector<const uint8_t*>, 2> payloads;
    int64_t samples = 0;
    for (auto _ : state) {
        for (int s = 0; s < 2; ++s) {
            payloads[static_cast<size_t>(s)].clear();
            // A failed read gives a negative count; std::max below turns it into an empty span, so
            // that stream adds no payloads this iteration.
            const int n = handle->bulkRead(inEndpoint(s), transfers[static_cast<size_t>(s)].data(),
                                           4096, 1000);
            // Payloads go to the list of the stream named in the packet, not to the endpoint's
            // index.
            walkAudioTransfer(std::span<const uint8_t>(transfers[static_cast<size_t>(s)].data(),
                                                       static_cast<size_t>(std::max(n, 0))),
                              2, [&](const AudioPacketRef& p) {
                                  payloads[static_cast<size_t>(p.stream)].push_back(p.payload);
                              });
        }
        // Unpacking needs one payload from each stream; surplus payloads from the longer list are
        // discarded by the clear at the start of the next iteration.
        const size_t sets = std::min(payloads[0].size(), payloads[1].size());
        for (size_t i = 0; i < sets; ++i) {
            const uint8_t* set[2] = {payloads[0][i], payloads[1][i]};
            const auto block = unpacker.unpack(set, nullptr);
            ring.append(block.data(), static_cast<uint32_t>(block.size()));
            samples += static_cast<int64_t>(block.size());
        }
        // Taking everything each iteration keeps the ring from filling, so appends never hit a
        // full ring and the ring cost stays on this one core.
        ring.take(consumed.data(), ring.fillLevel());
    }
    // kIsRate divides the total by the benchmark's elapsed time, giving samples per second.
    state.counters["samples_per_s"] =
        benchmark::Counter(static_cast<double>(samples), benchmark::Counter::kIsRate);
    state.counters["realtime"] = benchmark::Counter(
        static_cast<double>(samples) / kRealTimeSamplesPerSecond, benchmark::Counter::kIsRate);
}

void BM_EmulatorCounterPatternUnpack64(benchmark::State& state) {
    runArray(state, nullptr);
}
BENCHMARK(BM_EmulatorCounterPatternUnpack64)->Unit(benchmark::kMicrosecond);

void BM_EmulatorSceneUnpack64(benchmark::State& state) {
    SceneSettings scene;
    scene.mics = array::defaultLayoutForMicCount(64)->positions();
    scene.noise_level = 1e-4;
    SceneSource speech;
    speech.signal = {array::TestSignalKind::SpeechLike, 0, 0, 1, 0.2, 3};
    speech.path = {SourcePath::Kind::Circle, {0.0, 0.0, 2.0}, {}, 0.5, 4.0};
    SceneSource tone;
    tone.signal = {array::TestSignalKind::Tone, 2000.0, 0, 1, 0.1, 1};
    tone.path.start = {-0.8, 0.3, 3.0};
    scene.sources = {speech, tone};
    runArray(state, std::make_shared<SceneSignal>(scene));
}
BENCHMARK(BM_EmulatorSceneUnpack64)->Unit(benchmark::kMicrosecond);

// The unpacking alone, for comparison in the same run.
void BM_UnpackPacketSet64(benchmark::State& state) {
    array::PacketSetUnpacker unpacker;
    unpacker.install(array::DeviceFamily::Channels64, 2);
    // Two fixed 504-byte payloads, one per stream, reused on every iteration, so no reading or
    // walking is timed.
    std::vector<uint8_t> a(504, 0x5A), b(504, 0xA5);
    const uint8_t* set[2] = {a.data(), b.data()};
    int64_t samples = 0;
    for (auto _ : state) {
        // DoNotOptimize keeps the compiler from dropping an unpack whose result is otherwise
        // unused.
        benchmark::DoNotOptimize(unpacker.unpack(set, nullptr).data());
        samples += static_cast<int64_t>(unpacker.blockSamples());
    }
    state.counters["samples_per_s"] =
        benchmark::Counter(static_cast<double>(samples), benchmark::Counter::kIsRate);
    state.counters["realtime"] = benchmark::Counter(
        static_cast<double>(samples) / kRealTimeSamplesPerSecond, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_UnpackPacketSet64);

} // namespace
