/*
 * Runs one capture thread per object: start() sizes the block buffer and launches run(), which
 * opens the PcmSource and then drains read() through take() into the boost, the ring, the sample
 * counter and the meter, waiting on the data event between drains. stop() only raises the flag and
 * sets the event, and stopWithin() adds a bounded join. running_, capturing_ and level_ carry the
 * thread's state to the controlling thread, and opened_ is shared under text_lock_.
 */
#include "audio/capture/pcm_capture.h"

#include "infra/log/diagnostic_log.h"
#include "platform/tick_clock.h"

namespace sonavirex::audio {

PcmCapture::PcmCapture(std::string name, PcmSource& source, PcmRing& ring)
    : name_(std::move(name)), source_(source), ring_(ring) {}

PcmCapture::~PcmCapture() {
    // The thread writes into this object's ring and meter: it must have
    // ended before they go, even after a stopWithin() that timed out.
    stop();
    level_.store(0);
    thread_.awaitEndBeforeOwnerGoes();
}

std::string PcmCapture::openedDevice() const {
    std::lock_guard lock(text_lock_);
    return opened_;
}

bool PcmCapture::start(const std::string& device, int rate_hz) {
    // A running thread must end before block_ is reallocated below; when it does not end within
    // the limit, start() gives up.
    if (running_.load() && !stopWithin()) {
        return false;
    }
    // A thread that ended on its own, after a failed open or an ended stream, is still joinable
    // and must be joined before a new one starts.
    if (thread_.joinable()) {
        thread_.join();
    }
    stop_.store(false);
    running_.store(true);
    rate_hz_.store(rate_hz);
    // One tenth of a second per block: 48000 Hz gives 4800 samples, and the max keeps it at one
    // sample at least.
    block_.allocate(size_t(std::max(rate_hz / kBlocksPerSecond, 1)));
    platform::ThreadSpec spec;
    spec.name = "Capture " + name_;
    spec.role = platform::ThreadRole::Audio;
    if (!thread_.start(std::move(spec), [this, device, rate_hz] { run(device, rate_hz); })) {
        running_.store(false);
        return false;
    }
    return true;
}

void PcmCapture::stop() {
    stop_.store(true);
    data_event_.set();
}

bool PcmCapture::stopWithin(std::chrono::milliseconds limit) {
    const int64_t start = platform::steadyTicks();
    stop();
    level_.store(0);
    if (!thread_.joinable()) {
        return true;
    }
    const bool ended = thread_.joinWithin(limit);
    if (!ended) {
        log("Capture %s did not stop within %lld ms\n", name_.c_str(), (long long)limit.count());
    } else {
        log("StopCapture: %i ms\n", int(platform::msFromTicks(platform::steadyTicks() - start)));
    }
    return ended;
}

void PcmCapture::take(int32_t* block, int count) {
    applyBoost(block, count, boost_.load());
    ring_.append(block, count);
    samples_.fetch_add(uint64_t(count));
    level_.store(meter_.add(block, count), std::memory_order_relaxed);
}

void PcmCapture::run(std::string device, int rate_hz) {
    const int block = int(block_.size());
    meter_.reset();
    if (!source_.open(device, rate_hz, block, &data_event_)) {
        log("Capture %s: '%s' could not be opened (%s)\n", name_.c_str(),
            device.empty() ? "default" : device.c_str(), source_.lastError().c_str());
        running_.store(false);
        if (report_) {
            report_(false);
        }
        return;
    }
    {
        std::lock_guard lock(text_lock_);
        opened_ = source_.openedDevice();
    }
    log("Capture %s: recording from '%s' at %i Hz\n", name_.c_str(), source_.openedDevice().c_str(),
        rate_hz);
    capturing_.store(true);
    if (report_) {
        report_(true);
    }
    while (!stop_.load()) {
        if (!source_.alive()) {
            log("Capture %s: the input stream ended (%s)\n", name_.c_str(),
                source_.lastError().c_str());
            break;
        }
        int n = 0;
        while (!stop_.load() && (n = source_.read(block_.data(), block)) > 0) {
            take(block_.data(), n);
        }
        // Wakes on the source's data event or on stop(), or after 100 ms at most, so that the stop
        // flag and alive() are checked again.
        data_event_.waitFor(std::chrono::milliseconds(100), "the capture's data event");
    }
    log("Capture %s: cleaning up\n", name_.c_str());
    source_.close();
    level_.store(0); // before the flag: whoever sees "not capturing" sees no level
    capturing_.store(false);
    if (report_) {
        report_(false);
    }
    running_.store(false);
}

} // namespace sonavirex::audio
