#pragma once

// What the pieces of the array's connection share: the configuration, the
// array model and rate in use, the stream's flags and masks, and where
// reports go.

#include "device/connection/connection_settings.h"
#include "device/connection/device_events.h"
#include "device/connection/firmware_update.h"
#include "device/connection/stream_control.h"

#include <atomic>
#include <cstdint>
#include <utility>

namespace sonavirex::device {

struct ConnectionContext {
    ConnectionContext(DeviceEvents* events_in, DeviceManagerConfig config_in);

    void postState(DeviceState state) const {
        if (events != nullptr) {
            events->deviceStateChanged(state);
        }
    }
    void report(DeviceReport code, int32_t value) const {
        if (events != nullptr) {
            events->report(code, value);
        }
    }
    array::DeviceFamily family() const { return layout->family; }

    DeviceEvents* const events;
    const DeviceManagerConfig config;
    const array::ArrayLayout* layout; // set by the owner between connections
    std::atomic<uint32_t> sample_rate;
    std::atomic<bool> verbose;
    int device_count = 0; // under the connection lock; set before the device threads start
    StreamControl control;
    FirmwareUpdate firmware;
};

// The array model used when the configuration names none.
inline constexpr int kDefaultArrayMics = 64;

inline const array::ArrayLayout* chosenLayout(const DeviceManagerConfig& config) {
    return config.layout != nullptr ? config.layout
                                    : array::defaultLayoutForMicCount(kDefaultArrayMics);
}

inline ConnectionContext::ConnectionContext(DeviceEvents* events_in, DeviceManagerConfig config_in)
    : events(events_in), config(std::move(config_in)), layout(chosenLayout(config)),
      sample_rate(config.sample_rate), verbose(config.verbose) {}

} // namespace sonavirex::device
