#include "app/session/processing_thread.h"

#include "array/ring/sample_ring.h"
#include "infra/log/diagnostic_log.h"
#include "platform/bounded_wait.h"
#include "platform/thread_priority.h"

#include <cfenv>

namespace sonavirex::app {

ProcessingThread::ProcessingThread(array::SampleRing& ring, EngineHostPort& engine,
                                   EventMailbox& mailbox)
    : ring_(ring), engine_(engine), mailbox_(mailbox) {}

ProcessingThread::~ProcessingThread() {
    stop();
}

void ProcessingThread::start() {
    if (thread_.joinable()) {
        return;
    }
    stop_.store(false);
    ended_.store(false);
    thread_ = std::thread([this] { loop(); });
}

bool ProcessingThread::stop(std::chrono::milliseconds limit) {
    if (!thread_.joinable()) {
        return true;
    }
    stop_.store(true);
    ring_.samplesReady().set();
    if (!platform::waitForFlag(ended_, true, limit, "ProcessingThread to end",
                               std::chrono::milliseconds(2))) {
        // Joining a thread stuck inside the engine would hang the close;
        // leaving it detached is the lesser harm at shutdown.
        log("ProcessingThread did not end within %lld ms\n", static_cast<long long>(limit.count()));
        thread_.detach();
        return false;
    }
    thread_.join();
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
    platform::setCurrentThreadName("Processing");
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
    ended_.store(true);
}

// One block under the engine lock; false when there was nothing to do.
bool ProcessingThread::processOne() {
    // A rebuild holding the lock is waited for on the ring event, not here.
    std::unique_lock lock(engine_lock_, std::try_to_lock);
    if (!lock.owns_lock() || rebuild_.load(std::memory_order_acquire) || !engine_.exists() ||
        channels_ == 0) {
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
