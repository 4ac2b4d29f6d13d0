/*
 * Keeps one latest telemetry snapshot behind a mutex. Both store calls overwrite it and raise a
 * counter and a fresh flag. take() hands out a copy and consumes the flag, and waitForTelemetry
 * polls the counter until the first block after a clear arrives.
 */
#include "device/telemetry/telemetry_store.h"

#include "infra/log/diagnostic_log.h"
#include "platform/bounded_wait.h"
#include "platform/tick_clock.h"

namespace sonavirex::device {
namespace {

constexpr auto kTelemetryPoll = std::chrono::milliseconds(10);

} // namespace

void TelemetryStore::storeStatus(const TelemetryBlock& block, uint32_t heater_state) {
    std::lock_guard lock(lock_);
    raw_.block = block;
    raw_.heater_state = heater_state;
    raw_.has_heater_state = true;
    ++raw_.count;
    fresh_ = true;
}

void TelemetryStore::storeAudioTelemetry(const TelemetryBlock& block) {
    std::lock_guard lock(lock_);
    raw_.block = block;
    // The heater fields keep their values, so an audio block never hides the heater word from the
    // last status packet.
    ++raw_.count;
    fresh_ = true;
}

RawTelemetry TelemetryStore::take(bool& fresh) {
    std::lock_guard lock(lock_);
    fresh = fresh_;
    // Reading and clearing happen under one lock, so a store cannot land between the two steps and
    // be missed by the next take().
    fresh_ = false;
    return raw_;
}

RawTelemetry TelemetryStore::peek() const {
    std::lock_guard lock(lock_);
    return raw_;
}

uint64_t TelemetryStore::count() const {
    std::lock_guard lock(lock_);
    return raw_.count;
}

void TelemetryStore::clear() {
    std::lock_guard lock(lock_);
    // Resets count to zero, so a later waitForTelemetry waits for a block stored after this clear.
    raw_ = {};
    fresh_ = false;
}

bool TelemetryStore::waitForTelemetry(std::chrono::milliseconds timeout) const {
    const int64_t start = platform::steadyTicks();
    const bool arrived =
        platform::pollUntil([this] { return count() != 0; }, timeout, kTelemetryPoll);
    log("WaitForTelemetry %i ms (%i)\n",
        static_cast<int>(platform::msFromTicks(platform::steadyTicks() - start)), arrived ? 1 : 0);
    return arrived;
}

} // namespace sonavirex::device
