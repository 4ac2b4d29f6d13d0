/*
 * Tallies every device event into public counters and lists so a test can check what the device
 * manager reported. Each callback goes through note, which changes the fields under one mutex and
 * then wakes every waiter. waitFor re-checks its condition under that same mutex, so a test thread
 * blocks until a callback makes the condition true or the limit passes. The accessors and with
 * take the lock too, so reads made through them never overlap a callback.
 */
#pragma once

// Records what the device manager reports, from whatever thread, and lets a
// test wait (bounded) for a report.

#include "device/connection/device_events.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace sonavirex::test {

class RecordingEvents final : public device::DeviceEvents {
public:
    void deviceStateChanged(device::DeviceState state) override {
        note([&] { ++states[static_cast<int>(state)]; });
    }
    void report(device::DeviceReport code, int32_t) override {
        note([&] { ++reports[static_cast<int>(code)]; });
    }
    void audioGap(const device::AudioGap& gap) override {
        note([&] {
            gap_blocks += gap.blocks;
            gap_packets += gap.packets;
        });
    }
    void audioDevicesChanged() override {
        note([&] { ++device_changes; });
    }
    void restartFinished(bool ok) override {
        // restarts is keyed by the outcome: restarts[true] counts successful restarts and
        // restarts[false] failed ones.
        note([&] { restarts[ok] += 1; });
    }
    void firmwareUpdateNeeded(int device, uint32_t version,
                              device::FirmwareVerdict verdict) override {
        note([&] { announced.push_back({device, version, verdict}); });
    }
    void firmwareStarted(int device, uint32_t, uint32_t) override {
        note([&] { started.push_back(device); });
    }
    void firmwareProgress(int device, int percent) override {
        note([&] { progress[device] = percent; });
    }
    void firmwareFinished(bool ok) override {
        note([&] { finished.push_back(ok); });
    }

    int state(device::DeviceState s) {
        std::lock_guard lock(mutex_);
        // operator[] inserts a zero entry for a state never reported, so an unseen state reads as
        // 0; this inserts into the map, which is one more reason the lock is held.
        return states[static_cast<int>(s)];
    }
    int reportCount(device::DeviceReport r) {
        std::lock_guard lock(mutex_);
        return reports[static_cast<int>(r)];
    }
    int gapBlocks() {
        std::lock_guard lock(mutex_);
        return gap_blocks;
    }
    int restartCount(bool ok) {
        std::lock_guard lock(mutex_);
        return restarts[ok];
    }

    // Runs f under the lock (to read several fields at once).
    void with(const std::function<void()>& f) {
        std::lock_guard lock(mutex_);
        f();
    }

    // Waits up to `limit` for the condition (checked under the lock).
    bool waitFor(const std::function<bool()>& condition,
                 std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        // The predicate overload absorbs spurious wakeups and returns the predicate's last value,
        // so false means the limit ran out with the condition still unmet; a condition that is
        // already true returns at once.
        return changed_.wait_for(lock, limit, condition);
    }

    std::map<int, int> states;
    std::map<int, int> reports;
    std::map<bool, int> restarts;
    struct Announcement {
        int device;
        uint32_t version;
        device::FirmwareVerdict verdict;
    };
    std::vector<Announcement> announced;
    std::vector<int> started;
    std::map<int, int> progress; // the last percentage per device
    std::vector<bool> finished;
    int gap_blocks = 0;
    int gap_packets = 0;
    int device_changes = 0;

private:
    template <typename F>
    void note(F f) {
        {
            std::lock_guard lock(mutex_);
            f();
        }
        // The change is made under the lock before the notify, so a waiter cannot miss it between
        // checking its condition and going to sleep; notifying after unlocking lets a woken waiter
        // take the mutex straight away.
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
};

} // namespace sonavirex::test
