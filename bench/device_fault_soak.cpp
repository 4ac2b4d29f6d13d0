// The device-fault soak: the emulated array, unpaced and sending the counter
// pattern, feeds the whole receive path (device threads, transfer FIFO,
// UsbRxThread with its reorder join, the sample ring), and a consumer checks
// every frame it takes before handing it to the acoustic engine. Meanwhile
// faults of every kind are injected at random into the packets just ahead
// of the stream: dropped, duplicated, swapped, cut, corrupted and wrongly
// addressed packets, reads that time out, and now and then an unplug and
// replug of a device (the stream then starts again at block 0).
//
// The counter pattern names its channel and frame in every sample, so the
// check needs no copy of what was sent: within a frame every sample must
// carry its own channel and the same frame number (a stream the join filled
// with zeros is 0 throughout), and each frame must follow the one before,
// unless the receive path reported a jump it could not fill (a re-alignment
// or a full sample ring) or the stream was restarted. Anything else is a
// misplaced sample. It prints, every ten seconds and at the end: faults
// injected, gaps reported, samples checked, misplaced samples, and the
// process's resident memory beside what the heap holds allocated (resident
// memory that grows while the heap's share stays flat is the allocator
// keeping freed memory, not a leak).
//
//   [FAULT_SPACING=4] [REPLUG_ODDS=40000] build/release/bench/device_fault_soak [FAULTS] [MODEL]
//   (REPLUG_ODDS: one unplug-replug in that many passes of the injecting loop)
//   (defaults: 1000000, KV48; models: KV16.A, KV32.B, KV48, KV64.D)
#include "array/ring/sample_ring.h"
#include "bench/process_memory.h"
#include "device/connection/device_manager.h"
#include "device/emulator/emulated_array.h"
#include "engine/core/acoustic_engine.h"
#include "tests/support/quick_connection_timings.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace sonavirex;
using namespace sonavirex::device;
using namespace sonavirex::engine;
using namespace std::chrono_literals;

using bench::heapInUseKiB;
using bench::residentKiB;

// What the receive path reported as gaps it could not fill in place.
uint64_t reportedJumps(DeviceManager& manager, array::SampleRing& ring) {
    const ReceiveStats s = manager.receiveStats();
    return s.join.resyncs + s.join.overflows + s.ring_dropped_blocks + ring.droppedBlocks();
}

// Runs the acoustic engine on the checked frames it is handed, on its own
// thread; a block handed while the engine is still busy is skipped, so the
// check never waits for the engine.
class EngineFeed {
public:
    EngineFeed(AcousticEngine& engine, int channels, int hop)
        : engine_(engine), channels_(channels),
          block_(static_cast<size_t>(channels) * static_cast<size_t>(hop)),
          thread_([this] { run(); }) {}
    ~EngineFeed() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    size_t blockSamples() const { return block_.size(); }
    // Copies the block when the engine is free; false when it was busy.
    bool offer(const int32_t* samples) {
        std::unique_lock lock(mutex_, std::try_to_lock);
        if (!lock.owns_lock() || full_) {
            return false;
        }
        std::copy(samples, samples + block_.size(), block_.begin());
        full_ = true;
        wake_.notify_one();
        return true;
    }
    uint64_t blocks() const { return blocks_.load(); }

private:
    void run() {
        std::unique_lock lock(mutex_);
        while (true) {
            wake_.wait_for(lock, 50ms, [this] { return full_ || stop_; });
            if (stop_) {
                return;
            }
            if (!full_) {
                continue;
            }
            engine_.processBlock(SampleBlock{block_, channels_});
            full_ = false;
            blocks_.fetch_add(1);
        }
    }

    AcousticEngine& engine_;
    const int channels_;
    std::vector<int32_t> block_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool full_ = false;
    bool stop_ = false;
    std::atomic<uint64_t> blocks_{0};
    std::thread thread_;
};

class CheckingConsumer {
public:
    CheckingConsumer(array::SampleRing& ring, DeviceManager& manager, int channels,
                     int frames_per_block, EngineFeed& engine)
        : ring_(ring), manager_(manager), channels_(channels), engine_(engine),
          chunk_(static_cast<size_t>(channels) * 4096), frames_per_block_(frames_per_block),
          thread_([this] { run(); }) {}
    ~CheckingConsumer() {
        stop_.store(true);
        thread_.join();
    }

    // The stream starts again at block 0: the next frame starts a new count.
    void restart() {
        std::lock_guard lock(mutex_);
        rebase_ = true;
    }
    bool idle() const { return idle_.load(); }

    uint64_t samplesChecked() const { return checked_.load(); }
    uint64_t misplaced() const { return misplaced_.load(); }
    uint64_t zeroSamples() const { return zero_samples_.load(); }
    uint64_t jumps() const { return jumps_.load(); }
    std::string firstProblem() {
        std::lock_guard lock(mutex_);
        return problem_;
    }

private:
    void run() {
        const auto whole = static_cast<uint32_t>(channels_);
        while (!stop_.load()) {
            const uint32_t ready = ring_.fillLevel() / whole * whole;
            if (ready == 0) {
                idle_.store(true);
                ring_.waitForBlock(5ms);
                continue;
            }
            idle_.store(false);
            const uint32_t count =
                ring_.take(chunk_.data(), std::min<uint32_t>(ready, uint32_t(chunk_.size())));
            for (uint32_t at = 0; at + whole <= count; at += whole) {
                check(chunk_.data() + at);
            }
            if (count >= engine_.blockSamples()) {
                engine_.offer(chunk_.data());
            }
        }
    }

    void misplace(const std::string& what) {
        misplaced_.fetch_add(1);
        std::lock_guard lock(mutex_);
        if (problem_.empty()) {
            problem_ = what;
        }
    }

    void check(const int32_t* frame) {
        // The frame number the nonzero samples agree on.
        int64_t n = -1;
        uint64_t zeros = 0;
        for (int c = 0; c < channels_; ++c) {
            const auto bits = static_cast<uint32_t>(frame[c]);
            if (bits == 0) {
                ++zeros;
                continue;
            }
            const uint32_t tag = bits >> 26;
            const int64_t number = (bits >> 8) & 0x3FFFF;
            if ((bits & 0xFF) != 0 || tag != static_cast<uint32_t>(c)) {
                misplace("channel " + std::to_string(c) + " holds channel " + std::to_string(tag));
                return;
            }
            if (n >= 0 && number != n) {
                misplace("frame " + std::to_string(number) + " beside " + std::to_string(n));
                return;
            }
            n = number;
        }
        checked_.fetch_add(static_cast<uint64_t>(channels_));
        // Channel 0 of frame 0 (mod 2^18) is 0 by itself.
        zero_samples_.fetch_add(zeros - (n == 0 && frame[0] == 0 ? 1 : 0));
        if (n < 0) {
            ++expected_; // a whole frame of zeros: a gap the join filled
            return;
        }
        bool rebase = false;
        {
            std::lock_guard lock(mutex_);
            rebase = rebase_ || !started_;
            rebase_ = false;
            started_ = true;
        }
        const int64_t want = expected_ & 0x3FFFF;
        if (!rebase && n != want) {
            // A jump is allowed only where the receive path reported one: whole
            // blocks it dropped (the sample ring was full), counted against
            // the drops reported, or a re-alignment not yet matched.
            const int64_t jump = (n - want) & 0x3FFFF;
            const ReceiveStats stats = manager_.receiveStats();
            const uint64_t dropped = std::max(stats.ring_dropped_blocks, ring_.droppedBlocks());
            const uint64_t realigned = stats.join.resyncs + stats.join.overflows;
            const auto blocks = static_cast<uint64_t>(jump / frames_per_block_);
            // (The frame field wraps at 2^18, which is no multiple of a
            // block: the jump gives only a lower bound of the blocks lost.)
            if (jumped_blocks_ + blocks <= dropped) {
                jumped_blocks_ += blocks;
                jumps_.fetch_add(1);
            } else if (realigned > realigns_matched_) {
                ++realigns_matched_;
                jumps_.fetch_add(1);
            } else {
                misplace("frame " + std::to_string(n) + " where " + std::to_string(want) +
                         " belongs");
            }
        }
        expected_ = n + 1;
    }

    array::SampleRing& ring_;
    DeviceManager& manager_;
    const int channels_;
    EngineFeed& engine_;
    std::vector<int32_t> chunk_;
    int64_t expected_ = 0;
    const int frames_per_block_;
    uint64_t jumped_blocks_ = 0;
    uint64_t realigns_matched_ = 0;
    std::mutex mutex_;
    bool rebase_ = false;
    bool started_ = false;
    std::string problem_;
    std::atomic<bool> idle_{false};
    std::atomic<uint64_t> checked_{0}, misplaced_{0}, zero_samples_{0}, jumps_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

template <typename Done>
bool waitUntil(Done done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

const array::ArrayLayout* layoutNamed(const std::string& name) {
    for (const array::ArrayLayout& l : array::builtInLayouts()) {
        if (l.name == name) {
            return &l;
        }
    }
    return nullptr;
}

} // namespace

int main(int argc, char** argv) {
    const uint64_t goal = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
    const array::ArrayLayout* layout = layoutNamed(argc > 2 ? argv[2] : "KV48");
    if (layout == nullptr || goal == 0) {
        std::fprintf(stderr, "usage: %s [FAULTS] [KV16.A|KV32.B|KV48|KV64.D]\n", argv[0]);
        return 2;
    }
    const int channels = layout->micCount();
    const int streams = 2 * layout->devices;

    EmulatorConfig emulator;
    emulator.layout = layout;
    emulator.packets_per_transfer = 8;
    EmulatedArray array(emulator);
    array::SampleRing ring(1u << 22);
    DeviceManagerConfig config;
    config.layout = layout;
    config.timings = test::quickConnectionTimings();
    DeviceManager manager(array, ring, nullptr, config);
    if (!manager.enableHotplug() || !manager.initialise() || !manager.startStreaming()) {
        std::fprintf(stderr, "the emulated array did not start\n");
        return 1;
    }

    EngineSettings settings;
    settings.frameSize = 1024;
    settings.overlapDivisor = 2;
    settings.baseDistance_m = 2.0f;
    settings.grid = array::GridSize{32, 24};
    AcousticEngine engine(EngineHooks{});
    if (!engine.install(settings, layout->positions())) {
        std::fprintf(stderr, "the engine did not install\n");
        return 1;
    }
    const int hop = settings.frameSize / settings.overlapDivisor;
    EngineFeed feed(engine, channels, hop);
    const int frames_per_block = layout->family == array::DeviceFamily::Channels64 ? 5 : 21;
    CheckingConsumer consumer(ring, manager, channels, frames_per_block, feed);

    const char* spacing_text = std::getenv("FAULT_SPACING");
    const uint64_t spacing = spacing_text != nullptr
                                 ? std::max<uint64_t>(1, std::strtoull(spacing_text, nullptr, 10))
                                 : 4;
    std::mt19937_64 random(1);
    uint64_t faults = 0, packet_faults = 0, stalls = 0, replugs = 0;
    const auto start = std::chrono::steady_clock::now();
    auto next_report = start + 10s;
    const long memory_start = residentKiB();
    const char* odds_text = std::getenv("REPLUG_ODDS");
    const uint64_t replug_odds =
        odds_text != nullptr ? std::max<uint64_t>(1, std::strtoull(odds_text, nullptr, 10)) : 40000;
    const long heap_start = heapInUseKiB();
    std::printf("%8s %12s %12s %16s %10s %10s %8s %10s %10s\n", "seconds", "faults", "gaps",
                "samples", "misplaced", "jumps", "replugs", "rss KiB", "heap KiB");
    bool first_reported = false;
    const auto report = [&] {
        const ReceiveStats s = manager.receiveStats();
        const uint64_t gaps = s.join.blocks_filled + reportedJumps(manager, ring);
        std::printf("%8.0f %12" PRIu64 " %12" PRIu64 " %16" PRIu64 " %10" PRIu64 " %10" PRIu64
                    " %8" PRIu64 " %10ld %10ld\n",
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                    faults, gaps, consumer.samplesChecked(), consumer.misplaced(), consumer.jumps(),
                    replugs, residentKiB(), heapInUseKiB());
        if (consumer.misplaced() > 0 && !first_reported) {
            first_reported = true;
            std::printf("first misplaced: %s\n", consumer.firstProblem().c_str());
        }
        std::fflush(stdout);
    };

    uint64_t last_made = 0;
    uint64_t made_at_start = 0;
    while (faults < goal) {
        const uint64_t made = array.counters().blocks;
        // About one packet fault per FAULT_SPACING blocks (default 4), just
        // ahead of the stream.
        const uint64_t due = made > last_made ? (made - last_made) / spacing : 0;
        if (due > 0) {
            last_made = made;
        }
        for (uint64_t i = 0; i < due && faults < goal; ++i) {
            PacketFault fault;
            fault.kind = static_cast<PacketFaultKind>(random() % 6);
            fault.stream = static_cast<int>(random() % static_cast<uint64_t>(streams));
            // Block numbers start at 0 with every start of the stream.
            fault.block = static_cast<uint32_t>(made - made_at_start + 4 + random() % 64);
            array.injectPacketFault(fault);
            ++faults;
            ++packet_faults;
        }
        if (random() % 8 == 0) {
            array.stallReads(static_cast<int>(random() % static_cast<uint64_t>(layout->devices)),
                             static_cast<int>(random() % 3), 1 + static_cast<int>(random() % 3));
            ++faults;
            ++stalls;
        }
        if (random() % replug_odds == 0) {
            // Unplug and replug: the stream ends, reconnects and starts at 0.
            const int device = static_cast<int>(random() % static_cast<uint64_t>(layout->devices));
            array.unplug(device);
            waitUntil([&] { return !manager.allThreadsRunning(); }, 5000ms);
            manager.stopStreaming();
            waitUntil([&] { return consumer.idle() && ring.fillLevel() == 0; }, 5000ms);
            consumer.restart();
            array.replug(device);
            waitUntil(
                [&] {
                    manager.onMainTimer();
                    return manager.allThreadsRunning() && !manager.reconnectPending();
                },
                10000ms);
            made_at_start = array.counters().blocks;
            last_made = made_at_start;
            if (!manager.startStreaming()) {
                std::fprintf(stderr, "the stream did not start again after a replug\n");
            }
            ++faults;
            ++replugs;
        }
        std::this_thread::sleep_for(200us);
        if (std::chrono::steady_clock::now() >= next_report) {
            report();
            next_report += 10s;
        }
    }
    manager.stopStreaming();
    waitUntil([&] { return consumer.idle() && ring.fillLevel() == 0; }, 5000ms);
    report();
    const ReceiveStats s = manager.receiveStats();
    const EmulatorCounters e = array.counters();
    std::printf("\n%s, %d channels: %" PRIu64 " faults injected (%" PRIu64
                " packet faults of which the emulator applied %" PRIu64 ", %" PRIu64
                " stalled reads, %" PRIu64 " unplug-replugs)\n",
                std::string(layout->name).c_str(), channels, faults, packet_faults, e.packet_faults,
                stalls, replugs);
    std::printf("gaps reported: %" PRIu64 " blocks filled with zeros (%" PRIu64
                " stream payloads), %" PRIu64 " re-alignments, %" PRIu64 " blocks dropped\n",
                s.join.blocks_filled, s.join.packets_filled, s.join.resyncs + s.join.overflows,
                s.ring_dropped_blocks + ring.droppedBlocks());
    std::printf("samples checked: %" PRIu64 " (%" PRIu64
                " zero samples of filled payloads), %" PRIu64
                " jumps each matched by a reported one, %" PRIu64 " engine blocks\n",
                consumer.samplesChecked(), consumer.zeroSamples(), consumer.jumps(), feed.blocks());
    std::printf("misplaced samples: %" PRIu64 "%s%s\n", consumer.misplaced(),
                consumer.misplaced() > 0 ? ", first: " : "", consumer.firstProblem().c_str());
    std::printf(
        "memory: %ld KiB at the start, %ld KiB at the end (heap in use: %ld KiB, %ld KiB)\n",
        memory_start, residentKiB(), heap_start, heapInUseKiB());
    manager.shutdown();
    return consumer.misplaced() == 0 ? 0 : 1;
}
