// The recording stream soak, made to run for hours under the sanitizers: the
// 64-channel emulated array, unpaced, streams through everything a recording
// uses at once: the device threads, the receive FIFO and UsbRxThread with its
// reorder join, the raw tap into the record writer (its ring and
// WriteAudioThread writing a real file), the sample ring, the acoustic engine
// (every block it can take) and the level track written from the engine's
// level. Every TAKE_SECONDS (default 60) the take is closed, its size checked
// against what went in, deleted, and the next one opened, so the disk never
// fills and the open and close paths repeat. Resident memory and the heap's
// share are printed every minute and at the end, with the drift between the
// first minute and the last; the exit status says whether every take was
// whole and memory stayed within 2 %.
//
//   [TAKE_SECONDS=60] [WARMUP_MINUTES=1] build/release/bench/record_stream_soak [MINUTES] [FOLDER]
//   (defaults: 10 minutes, a fresh folder under the temporary folder; the
//   drift is measured from the sample after WARMUP_MINUTES, since caches and
//   a sanitizer's quarantine fill first)
#include "array/layouts/array_layouts.h"
#include "array/ring/sample_ring.h"
#include "bench/process_memory.h"
#include "device/connection/device_manager.h"
#include "device/emulator/emulated_array.h"
#include "device/receive/raw_audio_tap.h"
#include "engine/core/acoustic_engine.h"
#include "engine/core/level_track_sink.h"
#include "storage/levels/level_track_format.h"
#include "storage/levels/map_recorder.h"
#include "storage/record/audio_record_writer.h"
#include "storage/record/record_header.h"
#include "tests/support/quick_connection_timings.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace sonavirex;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

using bench::heapInUseKiB;
using bench::residentKiB;

storage::RecordHeaderInfo headerFor(const array::ArrayLayout& layout) {
    storage::RecordHeaderInfo info;
    info.packing = 1;
    info.programVersion = "soak";
    info.micArrayId = static_cast<uint32_t>(layout.micArrayId);
    info.channels = static_cast<uint32_t>(layout.micCount());
    info.sampleRate = 48000;
    info.frameSize = info.channels * 3;
    info.soundSpeed = 343.0f;
    info.baseDistance = 2.0f;
    const std::vector<array::MicPosition> positions = layout.positions();
    for (size_t i = 0; i < positions.size(); ++i) {
        info.mics.push_back(
            {static_cast<uint32_t>(i + 1), positions[i].x, positions[i].y, positions[i].z});
    }
    return info;
}

// One take: the record writer on the receive thread's raw tap and the level
// track on the engine's level. The owner swaps takes; the receive and engine
// threads are counted while inside, so a take is closed only when unused.
class Takes final : public device::RawAudioTap, public engine::LevelTrackSink {
public:
    Takes(const array::ArrayLayout& layout, std::string folder)
        : header_(headerFor(layout)), folder_(std::move(folder)) {}

    bool open() {
        ++number_;
        auto writer = std::make_unique<storage::CAudioRecordWriter>(header_, events_);
        const std::string base = folder_ + "/take-" + std::to_string(number_ % 2);
        audio_path_ = base + ".SXA";
        levels_path_ = base + ".SXM";
        std::error_code ec;
        fs::remove(audio_path_, ec);
        fs::remove(levels_path_, ec);
        if (!writer->ok() || !writer->openWrite(audio_path_) || !writer->writeHeader() ||
            !writer->startWriteThread() ||
            !levels_.open(levels_path_, storage::levelBlockLength(48000), 48000,
                          header_.micArrayId)) {
            return false;
        }
        writer_ = std::move(writer);
        packets_ = 0;
        has_block_ = false;
        on_.store(true);
        return true;
    }

    // False when the file does not hold exactly what went in.
    bool close() {
        on_.store(false);
        while (inside_.load() != 0) {
            std::this_thread::sleep_for(1ms);
        }
        writer_->stopWriteThread();
        const bool closed = writer_->close();
        const uint64_t expected = storage::kRecordHeaderBytes + packets_ * writer_->packetBytes();
        std::error_code ec;
        const uint64_t size = fs::file_size(audio_path_, ec);
        bytes_ += size;
        lost_ += writer_->lostPackets();
        writer_.reset();
        levels_.close();
        const bool whole = closed && size == expected;
        if (!whole) {
            std::printf("take %d: %" PRIu64 " bytes where %" PRIu64 " belong\n", number_, size,
                        expected);
        }
        fs::remove(audio_path_, ec);
        fs::remove(levels_path_, ec);
        return whole;
    }

    uint8_t* beginRawBlock(uint32_t block, size_t bytes) override {
        inside_.fetch_add(1);
        if (!on_.load() || bytes != writer_->packetBytes()) {
            inside_.fetch_sub(1);
            return nullptr;
        }
        // Blocks every stream lost are kept as silence, as a recording does.
        const auto ahead = static_cast<int32_t>(block - next_block_);
        if (has_block_ && ahead > 0 && ahead < 480000) {
            writer_->appendSilence(static_cast<uint64_t>(ahead));
            packets_ += static_cast<uint64_t>(ahead);
        }
        has_block_ = true;
        next_block_ = block + 1;
        uint8_t* target = writer_->beginPacket();
        ++packets_; // a full ring writes silence in its place
        if (target == nullptr) {
            inside_.fetch_sub(1);
        }
        return target;
    }
    void endRawBlock() override {
        writer_->endPacket();
        inside_.fetch_sub(1);
    }

    bool levelRecording() const override { return on_.load(); }
    void levelBlock(float rms) override {
        inside_.fetch_add(1);
        if (on_.load()) {
            levels_.push(rms);
        }
        inside_.fetch_sub(1);
    }

    int number() const { return number_; }
    uint64_t bytes() const { return bytes_; }
    uint64_t lostPackets() const { return lost_; }

private:
    storage::RecordEvents events_;
    storage::RecordHeaderInfo header_;
    std::string folder_;
    std::string audio_path_;
    std::string levels_path_;
    std::unique_ptr<storage::CAudioRecordWriter> writer_;
    storage::CMapRecorder levels_;
    std::atomic<bool> on_{false};
    std::atomic<int> inside_{0};
    uint64_t packets_ = 0; // receive thread while on
    uint32_t next_block_ = 0;
    bool has_block_ = false;
    int number_ = 0;
    uint64_t bytes_ = 0;
    uint64_t lost_ = 0;
};

} // namespace

int main(int argc, char** argv) {
    const double minutes = argc > 1 ? std::atof(argv[1]) : 10.0;
    std::string folder = argc > 2 ? argv[2] : std::string();
    if (!(minutes > 0.0)) {
        std::fprintf(stderr, "usage: %s [MINUTES] [FOLDER]\n", argv[0]);
        return 2;
    }
    if (folder.empty()) {
        folder = (fs::temp_directory_path() / ("record-stream-soak-" + std::to_string(getpid())))
                     .string();
    }
    std::error_code ec;
    fs::create_directories(folder, ec);
    const char* take_text = std::getenv("TAKE_SECONDS");
    const char* warmup_text = std::getenv("WARMUP_MINUTES");
    const int warmup_minutes = warmup_text != nullptr ? std::max(1, std::atoi(warmup_text)) : 1;
    const auto take_length =
        std::chrono::seconds(take_text != nullptr ? std::max(1, std::atoi(take_text)) : 60);

    const array::ArrayLayout& layout = *array::defaultLayoutForMicCount(64);
    const int channels = layout.micCount();
    device::EmulatorConfig emulator;
    emulator.layout = &layout;
    emulator.packets_per_transfer = 8;
    device::EmulatedArray array(emulator);
    array::SampleRing ring(1u << 22);
    device::DeviceManagerConfig config;
    config.layout = &layout;
    config.timings = test::quickConnectionTimings();
    device::DeviceManager manager(array, ring, nullptr, config);

    Takes takes(layout, folder);
    engine::EngineSettings settings;
    settings.frameSize = 1024;
    settings.overlapDivisor = 2;
    settings.baseDistance_m = 2.0f;
    settings.grid = array::GridSize{32, 24};
    engine::EngineHooks hooks;
    hooks.levelTrack = &takes;
    engine::AcousticEngine engine(hooks);
    if (!engine.install(settings, layout.positions())) {
        std::fprintf(stderr, "the engine did not install\n");
        return 1;
    }
    if (!takes.open()) {
        std::fprintf(stderr, "the first take could not be opened in %s\n", folder.c_str());
        return 1;
    }
    manager.setRawAudioTap(&takes);
    if (!manager.initialise() || !manager.startStreaming()) {
        std::fprintf(stderr, "the emulated array did not start\n");
        return 1;
    }

    // The engine takes what it can; the rest of the ring is dropped unread.
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> engine_blocks{0};
    std::thread consumer([&] {
        const size_t hop = size_t(settings.frameSize / settings.overlapDivisor);
        std::vector<int32_t> block(hop * size_t(channels));
        while (!stop.load()) {
            if (ring.fillLevel() < block.size()) {
                ring.waitForBlock(5ms);
                continue;
            }
            ring.take(block.data(), static_cast<uint32_t>(block.size()));
            engine.processBlock(engine::SampleBlock{block, channels});
            engine_blocks.fetch_add(1);
        }
    });

    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::duration<double>(minutes * 60.0);
    auto next_take = start + take_length;
    auto next_sample = start + 60s;
    const long rss_start = residentKiB();
    long rss_first_minute = 0;
    int minutes_sampled = 0;
    bool whole = true;
    std::printf("%8s %12s %14s %8s %12s %10s %10s\n", "minute", "blocks", "bytes written", "takes",
                "engine", "rss KiB", "heap KiB");
    const auto sample = [&](double minute) {
        std::printf("%8.1f %12" PRIu64 " %14" PRIu64 " %8d %12" PRIu64 " %10ld %10ld\n", minute,
                    manager.receiveStats().join.blocks_joined, takes.bytes(), takes.number(),
                    engine_blocks.load(), residentKiB(), heapInUseKiB());
        std::fflush(stdout);
    };
    while (std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(200ms);
        const auto now = std::chrono::steady_clock::now();
        if (now >= next_take) {
            whole = takes.close() && whole;
            if (!takes.open()) {
                std::fprintf(stderr, "take %d could not be opened\n", takes.number());
                whole = false;
                break;
            }
            next_take = now + take_length;
        }
        if (now >= next_sample) {
            const double minute = std::chrono::duration<double>(now - start).count() / 60.0;
            if (++minutes_sampled == warmup_minutes) {
                rss_first_minute = residentKiB();
            }
            sample(minute);
            next_sample += 60s;
        }
    }
    // The end's figure while everything still runs, as the first minute's was.
    const long rss_end = residentKiB();
    manager.stopStreaming();
    whole = takes.close() && whole;
    stop.store(true);
    consumer.join();
    manager.setRawAudioTap(nullptr);
    manager.shutdown();
    sample(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / 60.0);
    const device::ReceiveStats s = manager.receiveStats();
    std::printf("\n%.1f minutes: %" PRIu64 " blocks joined (%.1f s of audio), %d takes, %" PRIu64
                " bytes written, %" PRIu64 " engine blocks, %" PRIu64
                " blocks lost kept as silence\n",
                minutes, s.join.blocks_joined, double(s.join.blocks_joined) * 5.0 / 48000.0,
                takes.number(), takes.bytes(), engine_blocks.load(), takes.lostPackets());
    const long reference = rss_first_minute > 0 ? rss_first_minute : rss_start;
    const double drift =
        reference > 0 ? 100.0 * double(rss_end - reference) / double(reference) : 0.0;
    std::printf("memory: %ld KiB at the start, %ld KiB after minute %d, %ld KiB at the end "
                "while streaming (%+.2f %% since minute %d), %ld KiB after the shutdown\n",
                rss_start, rss_first_minute, warmup_minutes, rss_end, drift, warmup_minutes,
                residentKiB());
    std::printf("takes whole: %s\n", whole ? "yes" : "no");
    fs::remove_all(folder, ec);
    return whole && drift <= 2.0 ? 0 : 1;
}
