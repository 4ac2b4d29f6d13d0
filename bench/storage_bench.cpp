// The raw audio record of a 64-channel array at 48 kHz: the writer (receive
// thread appends packet sets to the ring, WriteAudioThread writes them to a
// file in the cache folder) and the reader (blocks read from the file and
// unpacked into application samples). realtime is the ratio to what the
// array delivers (64 x 48000 samples, 9.2 MB per second). Run:
//   build/release/bench/storage_bench
#include "array/layouts/array_layouts.h"
#include "array/unpack/packet_set_unpacker.h"
#include "device/emulator/counter_pattern.h"
#include "device/emulator/wire_packer.h"
#include "device/protocol/protocol_constants.h"
#include "platform/folders.h"
#include "storage/record/audio_record_reader.h"
#include "storage/record/audio_record_writer.h"

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include <benchmark/benchmark.h>

namespace {

using namespace sonavirex;
using namespace sonavirex::storage;

// 64 channels of 3 bytes at 48000 samples per second give 9,216,000 bytes, the 9.2 MB one second
// of array data that both realtime counters divide by.
constexpr double kRealTimeBytesPerSecond = 64.0 * 3.0 * 48000.0;
// Each packet set holds 5 samples per channel, so 48000 / 5 = 9600 sets make one second of audio.
constexpr int kSetsPerSecond = 48000 / 5;

const array::ArrayLayout& array64() {
    return *array::defaultLayoutForMicCount(64);
}

RecordHeaderInfo header64() {
    const array::ArrayLayout& layout = array64();
    RecordHeaderInfo info;
    info.packing = 1;
    info.micArrayId = static_cast<uint32_t>(layout.micArrayId);
    info.channels = 64;
    info.sampleRate = 48000;
    info.frameSize = 64 * 3;
    info.soundSpeed = 343.0f;
    info.baseDistance = 2.0f;
    const auto positions = layout.positions();
    for (size_t i = 0; i < positions.size(); ++i) {
        info.mics.push_back(
            {static_cast<uint32_t>(i + 1), positions[i].x, positions[i].y, positions[i].z});
    }
    return info;
}

// The process id in the name gives two runs of the bench at the same time different files in the
// shared cache folder.
std::string benchPath(const char* name) {
    std::string folder = platform::processFolders().cache;
    platform::ensureFolder(folder);
    return folder + "/" + name + "-" + std::to_string(::getpid()) + ".SXA";
}

// One second of the emulated array's raw packet sets (counter pattern).
std::vector<uint8_t> oneSecondOfPackets() {
    // The counter pattern fills the sets, so each set has known data at a known sample position.
    device::CounterPattern counter;
    counter.prepare(48000.0, 64);
    device::AudioPacketLayout layout{32, 5, 64};
    array::PacketSetUnpacker unpacker;
    unpacker.install(array::DeviceFamily::Channels64, 2);
    std::vector<int32_t> rendered(5 * 64);
    std::vector<uint8_t> packets(2 * device::kMaxPacketBytes);
    std::vector<uint8_t> raw(unpacker.rawBytes() * kSetsPerSecond);
    // Set n renders the 5 samples starting at sample n * 5, packs them into two wire packets 512
    // bytes apart in the scratch buffer, and unpacks both payloads into slot n of the raw second.
    for (int set = 0; set < kSetsPerSecond; ++set) {
        counter.render(uint64_t(set) * 5, 5, rendered.data());
        const uint8_t* payloads[2];
        for (int s = 0; s < 2; ++s) {
            device::packAudioPacket(packets.data() + s * 512, layout, static_cast<uint8_t>(s),
                                    static_cast<uint32_t>(set), rendered.data(), nullptr);
            payloads[s] = packets.data() + s * 512 + device::kPacketHeaderBytes;
        }
        unpacker.unpack(payloads, raw.data() + size_t(set) * unpacker.rawBytes());
    }
    return raw;
}

void BM_RecordWriter64ch48k(benchmark::State& state) {
    const std::vector<uint8_t> second = oneSecondOfPackets();
    const std::string path = benchPath("writer");
    RecordEvents events;
    CAudioRecordWriter writer(header64(), events);
    if (!writer.openWrite(path) || !writer.writeHeader() || !writer.startWriteThread()) {
        state.SkipWithError("writer did not open");
        return;
    }
    // The raw second is read in strides of the writer's packet size, so each appendPacket takes
    // exactly one set.
    const size_t packet = writer.packetBytes();
    for (auto _ : state) {
        // One second of audio, then wait until it is on disk (page cache).
        for (int set = 0; set < kSetsPerSecond; ++set) {
            writer.appendPacket(second.data() + size_t(set) * packet);
        }
        writer.flush();
    }
    writer.stopWriteThread();
    // Errors are checked only after the timed loop, so a failing run still has its timings but is
    // marked skipped.
    const bool clean = writer.close() && writer.overruns() == 0;
    std::remove(path.c_str());
    if (!clean) {
        state.SkipWithError("writer reported an error");
    }
    // Each iteration writes one second of audio, so with the kIsRate counter (per second of
    // elapsed time) ten iterations taking 0.5 s show a realtime of 20.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(second.size()));
    state.counters["realtime"] = benchmark::Counter(
        double(second.size()) / kRealTimeBytesPerSecond * double(state.iterations()),
        benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RecordWriter64ch48k)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RecordReader64ch48k(benchmark::State& state) {
    const std::string path = benchPath("reader");
    {
        const std::vector<uint8_t> second = oneSecondOfPackets();
        RecordEvents events;
        CAudioRecordWriter writer(header64(), events);
        if (!writer.openWrite(path) || !writer.writeHeader()) {
            state.SkipWithError("record could not be made");
            return;
        }
        for (int seconds = 0; seconds < 10; ++seconds) {
            for (int set = 0; set < kSetsPerSecond; ++set) {
                writer.appendPacket(second.data() + size_t(set) * writer.packetBytes());
            }
            writer.flush();
        }
        writer.close();
    }
    RecordEvents events;
    CAudioRecordReader reader(events);
    RecordSettings settings;
    if (!reader.open(path, 0, 0, settings, true)) {
        state.SkipWithError("record did not open");
        return;
    }
    std::vector<int32_t> block(reader.blockSamples());
    int64_t bytes = 0;
    for (auto _ : state) {
        // Each iteration rewinds to the start and reads blocks until readPlaybackBlock returns 0,
        // so it covers the whole ten-second record.
        reader.seekSeconds(0.0);
        while (const size_t n = reader.readPlaybackBlock(block.data())) {
            // n is counted as samples and each packed sample is 3 bytes, which puts the count in
            // the same units as kRealTimeBytesPerSecond.
            bytes += int64_t(n) * 3;
        }
        benchmark::DoNotOptimize(block.data());
    }
    reader.close();
    std::remove(path.c_str());
    // The byte count already covers every iteration, so the realtime rate here is bytes over
    // elapsed time without a factor of state.iterations(), unlike the writer's.
    state.SetBytesProcessed(bytes);
    state.counters["realtime"] =
        benchmark::Counter(double(bytes) / kRealTimeBytesPerSecond, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RecordReader64ch48k)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
