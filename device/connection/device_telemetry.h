#pragma once

// What the control endpoints deliver: the parser of every device's status
// packets and configuration record, and the telemetry store that the
// master's status packets fill. The parser's reports go on to the
// application; a device that needs other firmware is switched off for
// streaming.
//
// Threading: each control thread parses its own reads; storeMasterStatus()
// runs on the master's control thread only.

#include "device/connection/connection_context.h"
#include "device/protocol/control_data_parser.h"
#include "device/telemetry/telemetry_store.h"

#include <cstdint>
#include <memory>

namespace sonavirex::device {

class DeviceTelemetry {
public:
    explicit DeviceTelemetry(ConnectionContext& context);
    ~DeviceTelemetry();
    DeviceTelemetry(const DeviceTelemetry&) = delete;
    DeviceTelemetry& operator=(const DeviceTelemetry&) = delete;

    ControlDataParser& parser() { return parser_; }
    const ControlDataParser& parser() const { return parser_; }
    TelemetryStore& store() { return store_; }

    // Copies the master's latest status into the store when it is new.
    void storeMasterStatus();

private:
    class ParserEvents;
    std::unique_ptr<ParserEvents> parser_events_;
    ControlDataParser parser_;
    TelemetryStore store_;
    uint64_t master_status_seen_ = 0; // master's control thread only
};

} // namespace sonavirex::device
