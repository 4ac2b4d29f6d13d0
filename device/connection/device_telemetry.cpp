/*
 * Turns the control-data parser's reports into connection reports and events, and copies the
 * master's status into the telemetry store whenever the parser holds a new one.
 */
#include "device/connection/device_telemetry.h"

#include "device/protocol/protocol_constants.h"
#include "infra/log/diagnostic_log.h"

namespace sonavirex::device {

// The control-data parser's reports, passed on as the application's.
class DeviceTelemetry::ParserEvents final : public ControlDataEvents {
public:
    explicit ParserEvents(ConnectionContext& context) : context_(context) {}
    // The device index is not used; only the flags are reported.
    void faultReported(int, uint16_t flags) override {
        context_.report(DeviceReport::FaultFlags, flags);
    }
    void firmwareUpdateNeeded(int device, uint32_t version) override {
        // Marks the device's control endpoint for a firmware request, which that device's control
        // thread takes in its housekeeping, and withdraws the streaming request so no thread
        // starts streaming.
        context_.control.firmware_request_mask.fetch_or(
            StreamControl::bit(device, kControlEndpointIndex));
        context_.control.streaming_requested.store(false);
        FirmwareVerdict verdict = FirmwareVerdict::Unsupported;
        if (context_.firmware.noteDevice(device, version, verdict)) {
            // Every status says it again; the user hears it once per connection.
            if (verdict == FirmwareVerdict::Unsupported) {
                log("Firmware %s of device %i is not supported\n",
                    firmwareVersionText(version).c_str(), device);
            }
            if (context_.events != nullptr) {
                context_.events->firmwareUpdateNeeded(device, version, verdict);
            }
        }
    }
    void configurationRecordArrived(uint16_t serial_number) override {
        context_.report(DeviceReport::RecordArrived, serial_number);
    }

private:
    ConnectionContext& context_;
};

DeviceTelemetry::DeviceTelemetry(ConnectionContext& context)
    : parser_events_(std::make_unique<ParserEvents>(context)), parser_(parser_events_.get()) {}

DeviceTelemetry::~DeviceTelemetry() = default;

void DeviceTelemetry::storeMasterStatus() {
    const TelemetrySnapshot snapshot = parser_.telemetry();
    // Compares the snapshot's counter, not its contents: if the last stored count was 5, another 5
    // stores nothing and 6 stores once.
    if (snapshot.count != master_status_seen_) {
        master_status_seen_ = snapshot.count;
        store_.storeStatus(snapshot.block, snapshot.heater_state);
    }
}

} // namespace sonavirex::device
