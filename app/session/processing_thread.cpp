#include "app/session/processing_thread.h"

#include "array/ring/sample_ring.h"
#include "infra/log/diagnostic_log.h"
#include "platform/bounded_wait.h"
#include "platform/thread_priority.h"

#include <cfenv>
#include <thread>

namespace sonavirex::app {

ProcessingThread::ProcessingThread(array::SampleRing& ring, EngineHostPort& engine,
                                   EventMailbox& mailbox)
    : ring_(ring), engine_(engine), mailbox_(mailbox) {}

ProcessingThread::~ProcessingThread() {
    // The loop uses the ring, the engine and this object: a frame that runs
    // past stop()'s limit must still end before any of them goes.
    stop();
    thread_.awaitEndBeforeOwnerGoes();
}

void ProcessingThread::start() {
    if (thread_.joinable()) {
        return;
    }
    stop_.store(false);
    // A block that throws ends the thread; the session sees it idle.
    if (!thread_.start({"Processing",
                        platform::ThreadRole::Normal,
                        {},
                        [this](platform::ThreadFault) { idle_.store(true); }},
                       [this] { loop(); })) {
        log("ProcessingThread could not be started\n");
    }
}

bool ProcessingThread::stop(std::chrono::milliseconds limit) {
    if (!thread_.joinable()) {
        return true;
    }
    stop_.store(true);
    ring_.samplesReady().set();
    // Joining a thread stuck inside the engine would hang the close; leaving
    // it to finish alone is the lesser harm at shutdown.
    if (!thread_.joinWithin(limit)) {
        log("ProcessingThread did not end within %lld ms\n", static_cast<long long>(limit.count()));
        return false;
    }
    return true;
}

bool ProcessingThread::resizeBlock(int channels, int hop) {
    if (channels <= 0 || hop <= 0) {
        block_.reset();
        channels_ = 0;
        hop_ = 0;
        ring_.setBlockSamples(1);
        return false;
    }
    // Four spare samples per channel, as the engine's block always had.
    if (!block_.allocate(size_t(channels) * size_t(hop + 4))) {
        log("ProcessingThread: no memory for a block of %i x %i\n", channels, hop + 4);
        channels_ = 0;
        hop_ = 0;
        return false;
    }
    channels_ = channels;
    hop_ = hop;
    ring_.setBlockSamples(uint32_t(channels) * uint32_t(hop));
    return true;
}

void ProcessingThread::resetLoad() {
    load_.store(0);
    maps_.store(0);
}

int ProcessingThread::nextLoad(uint32_t fill, uint32_t block_samples, int64_t maps, int load) {
    if (block_samples == 0) {
        return load;
    }
    int now = static_cast<int>(uint64_t(fill) * 100u / block_samples > 120u
                                   ? 120u
                                   : uint64_t(fill) * 100u / block_samples);
    if (maps < 3) {
        return now;
    }
    return load + (now - load) / 20;
}

void ProcessingThread::loop() {
    std::fesetround(FE_TONEAREST);
    log("Start ProcessingThread\n");
    while (!stop_.load(std::memory_order_acquire)) {
        if (rebuild_.load(std::memory_order_acquire)) {
            idle_.store(true, std::memory_order_release);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        if (!processOne()) {
            idle_.store(true, std::memory_order_release);
            ring_.waitForBlock(std::chrono::milliseconds(10));
        }
    }
    idle_.store(true);
    log("End ProcessingThread\n");
}

// One block under the engine lock; false when there was nothing to do.
bool ProcessingThread::processOne() {
    // A rebuild holding the lock is waited for on the ring event, not here.
    std::unique_lock lock(engine_lock_, std::try_to_lock);
    if (!lock.owns_lock() || rebuild_.load(std::memory_order_acquire) || !engine_.exists() ||
        channels_ == 0) {
        return false;
    }
    if (clear_requested_.exchange(false, std::memory_order_acq_rel)) {
        const uint32_t skipped = ring_.fillLevel();
        ring_.reset();
        ring_clears_.fetch_add(1, std::memory_order_relaxed);
        log("Sample ring cleared: %u samples skipped\n", skipped);
        return false;
    }
    const uint32_t samples = uint32_t(channels_) * uint32_t(hop_);
    if (ring_.fillLevel() < samples) {
        return false;
    }
    idle_.store(false, std::memory_order_release);
    ring_.take(block_.data(), samples);
    const uint32_t fill = ring_.fillLevel();
    const bool map_ready = engine_.processBlock(block_.data(), channels_, hop_);
    if (map_ready) {
        maps_.fetch_add(1, std::memory_order_relaxed);
    }
    const int load = nextLoad(fill, samples, maps_.load(), load_.load());
    load_.store(load, std::memory_order_relaxed);
    engine_.setInputFifoLoad(load);
    blocks_.fetch_add(1, std::memory_order_relaxed);
    lock.unlock();
    if (map_ready) {
        mailbox_.post({SessionMessage::MapReady, 0, 0});
    }
    return true;
}

} // namespace sonavirex::app
