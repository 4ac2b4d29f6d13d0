#include "audio/output/listening_player.h"

#include "infra/log/diagnostic_log.h"

#include <algorithm>
#include <cstring>

namespace sonavirex::audio {

const char* playerStateName(PlayerState state) {
    switch (state) {
    case PlayerState::Starting:
        return "starting";
    case PlayerState::Playing:
        return "playing";
    case PlayerState::Paused:
        return "paused";
    case PlayerState::Drained:
        return "drained";
    case PlayerState::Closing:
        return "closing";
    case PlayerState::Closed:
        return "closed";
    }
    return "?";
}

ListeningPlayer::ListeningPlayer(std::string name, PcmSink& sink, PcmRing* ring, PlayerMode mode)
    : name_(std::move(name)), sink_(sink), ring_(ring), mode_(mode) {
    if (ring_ != nullptr) {
        ring_->setDataEvent(&buffer_event_);
    }
}

ListeningPlayer::~ListeningPlayer() {
    // The thread and the sink's callbacks (through buffer_event_) use this
    // object, so it must not go before the thread ended, even when a loaded
    // server takes longer than stopWithin() allows.
    stop();
    thread_.awaitEndBeforeOwnerGoes();
    if (ring_ != nullptr) {
        ring_->setDataEvent(nullptr);
    }
}

void ListeningPlayer::setRate(int rate_hz) {
    if (rate_hz > 0) {
        rate_hz_.store(rate_hz);
    }
}

void ListeningPlayer::setDevice(const std::string& device) {
    std::lock_guard lock(device_lock_);
    device_ = device;
}

std::string ListeningPlayer::openedDevice() const {
    // The sink's own word: the server may have moved the stream since.
    return sink_.openedDevice();
}

void ListeningPlayer::setState(PlayerState state) {
    if (state_.exchange(state) != state && mode_ == PlayerMode::Listening && report_) {
        report_(state);
    }
}

bool ListeningPlayer::start() {
    if (running_.load()) {
        if (stop_.load()) {
            // Still closing: the thread opens the device again once closed.
            restart_.store(true);
            return true;
        }
        flush();
        if (state_.load() == PlayerState::Paused) {
            setState(PlayerState::Playing);
        }
        buffer_event_.set();
        return true;
    }
    if (thread_.joinable()) {
        thread_.join(); // it has ended: running_ is false
    }
    stop_.store(false);
    restart_.store(false);
    running_.store(true);
    state_.store(PlayerState::Starting);
    platform::ThreadSpec spec;
    spec.name = "Player " + name_;
    spec.role = platform::ThreadRole::Audio;
    if (!thread_.start(std::move(spec), [this] { run(); })) {
        running_.store(false);
        setState(PlayerState::Closed);
        return false;
    }
    return true;
}

void ListeningPlayer::pause() {
    if (!running_.load()) {
        return;
    }
    {
        std::lock_guard lock(lock_);
        setState(PlayerState::Paused);
        sink_.reset();
        markAllFree();
    }
}

void ListeningPlayer::stop() {
    restart_.store(false);
    stop_.store(true);
    buffer_event_.set();
}

bool ListeningPlayer::stopWithin(std::chrono::milliseconds limit) {
    stop();
    if (!thread_.joinable()) {
        return true;
    }
    if (thread_.joinWithin(limit)) {
        return true;
    }
    log("Player %s did not stop within %lld ms\n", name_.c_str(), (long long)limit.count());
    return false;
}

void ListeningPlayer::flush() {
    std::lock_guard lock(lock_);
    sink_.reset();
    markAllFree();
    if (ring_ != nullptr) {
        ring_->requestEmpty();
    }
}

bool ListeningPlayer::isPlaying() const {
    const PlayerState s = state_.load();
    return running_.load() && !stop_.load() &&
           (s == PlayerState::Playing || s == PlayerState::Drained || s == PlayerState::Starting);
}

bool ListeningPlayer::finished() const {
    return !running_.load();
}

void ListeningPlayer::markAllFree() {
    for (Buffer& b : buffers_) {
        b.sequence = 0;
    }
    restartBacklogWindow();
}

bool ListeningPlayer::openDevice() {
    const int rate = rate_hz_.load();
    const int bytes = playerBufferBytes(rate);
    {
        std::lock_guard lock(lock_);
        if (bytes != buffer_bytes_) {
            for (Buffer& b : buffers_) {
                b.samples.allocate(size_t(bytes / 2));
            }
            buffer_bytes_ = bytes;
            buffer_samples_ = bytes / 2;
        }
        markAllFree();
        fill_bytes_ = 0;
        position_ms_.store(0);
    }
    std::string wanted;
    {
        std::lock_guard lock(device_lock_);
        wanted = device_;
    }
    bool open = sink_.open(wanted, rate, bytes, &buffer_event_);
    if (!open && !wanted.empty()) {
        log("Player %s: device '%s' could not be opened (%s); using the default device\n",
            name_.c_str(), wanted.c_str(), sink_.lastError().c_str());
        open = sink_.open("", rate, bytes, &buffer_event_);
    }
    if (!open) {
        log("Player %s: no output device could be opened (%s)\n", name_.c_str(),
            sink_.lastError().c_str());
        return false;
    }
    if (ring_ != nullptr) {
        // What came while the device opened is stale, and would stay as
        // latency for as long as the player runs.
        ring_->requestEmpty();
    }
    log("Player %s: %i Hz, %i-byte buffers on '%s'\n", name_.c_str(), rate, bytes,
        sink_.openedDevice().c_str());
    setState(PlayerState::Playing);
    return true;
}

void ListeningPlayer::dropStaleBacklog() {
    // The device takes samples at exactly its rate, so a backlog that built
    // up once (the device started late, the source caught up after a stall)
    // would never shrink again: it would stay as latency. What waited in the
    // ring all through a window of kBacklogWindow buffers is such a standing
    // backlog; all of it but one buffer goes. A source that delivers in large
    // blocks (an engine frame, a second of a file) empties the ring between
    // blocks, so nothing of it is dropped.
    if (mode_ == PlayerMode::Silence || ring_ == nullptr) {
        return;
    }
    window_min_ = std::min(window_min_, ring_->available());
    const uint64_t submitted = submitted_.load();
    if (submitted - window_start_ < uint64_t(kBacklogWindow)) {
        return;
    }
    const uint32_t keep = uint32_t(buffer_samples_);
    if (window_min_ > keep) {
        const uint32_t dropped = ring_->skip(window_min_ - keep);
        dropped_.fetch_add(dropped);
        SONAVIREX_LOG_LIMITED("Player %s: %u stale samples dropped to keep the latency low\n",
                              name_.c_str(), dropped);
    }
    restartBacklogWindow();
}

void ListeningPlayer::restartBacklogWindow() {
    window_min_ = UINT32_MAX;
    window_start_ = submitted_.load();
}

void ListeningPlayer::fillFreeBuffers() {
    // Fill only what the device can take now: a filled buffer that waits
    // here is latency just as one waiting at the device.
    int waiting = 0;
    for (const Buffer& b : buffers_) {
        waiting += b.sequence != 0 ? 1 : 0;
    }
    int room = kMaxQueued - sink_.queuedBuffers() - waiting;
    for (Buffer& b : buffers_) {
        if (room <= 0) {
            return;
        }
        if (b.sequence != 0) {
            continue;
        }
        if (mode_ == PlayerMode::Silence) {
            std::memset(b.samples.data(), 0, size_t(buffer_bytes_));
        } else {
            // Only whole buffers: a partial one would stretch the latency.
            if (ring_ == nullptr || ring_->available() < uint32_t(buffer_samples_)) {
                return;
            }
            ring_->readUpper16(b.samples.data(), buffer_samples_);
        }
        b.sequence = next_sequence_++;
        b.position_ms = fill_bytes_ * 1000 / playerBytesPerSecond(rate_hz_.load());
        fill_bytes_ += buffer_bytes_;
        --room;
    }
}

void ListeningPlayer::submitReady() {
    int queued = sink_.queuedBuffers();
    bool submitted = false;
    while (queued < kMaxQueued) {
        Buffer* oldest = nullptr;
        for (Buffer& b : buffers_) {
            if (b.sequence != 0 && (oldest == nullptr || b.sequence < oldest->sequence)) {
                oldest = &b;
            }
        }
        if (oldest == nullptr) {
            break;
        }
        if (!sink_.write(oldest->samples.data(), buffer_samples_)) {
            break;
        }
        position_ms_.store(oldest->position_ms);
        oldest->sequence = 0;
        submitted_.fetch_add(1);
        submitted = true;
        ++queued;
    }
    const PlayerState s = state_.load();
    if (submitted && s == PlayerState::Drained) {
        setState(PlayerState::Playing);
    } else if (!submitted && queued == 0 && s == PlayerState::Playing) {
        underruns_.fetch_add(1);
        setState(PlayerState::Drained);
    }
}

void ListeningPlayer::pump() {
    if (!sink_.alive()) {
        SONAVIREX_LOG_LIMITED("Player %s: the output stream ended (%s)\n", name_.c_str(),
                              sink_.lastError().c_str());
        stop_.store(true);
        return;
    }
    std::lock_guard lock(lock_);
    const PlayerState s = state_.load();
    if (s != PlayerState::Playing && s != PlayerState::Drained) {
        return;
    }
    dropStaleBacklog();
    fillFreeBuffers();
    submitReady();
}

void ListeningPlayer::closeDevice() {
    setState(PlayerState::Closing);
    {
        std::lock_guard lock(lock_);
        sink_.close();
        markAllFree();
    }
    setState(PlayerState::Closed);
}

void ListeningPlayer::run() {
    for (;;) {
        if (openDevice()) {
            while (!stop_.load()) {
                pump();
                if (stop_.load()) {
                    break;
                }
                buffer_event_.waitFor(kWaitStep, "the player's buffer event");
            }
        }
        closeDevice();
        if (!restart_.exchange(false)) {
            break;
        }
        stop_.store(false);
    }
    running_.store(false);
}

} // namespace sonavirex::audio
