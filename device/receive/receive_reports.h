#pragma once

// What the receive path tells the application. Called on UsbRxThread or a
// device thread: an implementation only takes note and wakes its owner
// (posts to the session controller's mailbox), never calls back in.

#include <cstdint>

namespace sonavirex::device {

// Report codes of the main window's report message, kept for the log.
enum class DeviceReport : int {
    FaultFlags = 23,      // value: the device's fault flags
    RecordArrived = 24,   // value: the record's serial number
    ReorderOverflow = 41, // the reorder list was cleared; restart real time
    UsbTimeouts = 44,     // four audio time-outs in a row: "CPU Overloaded!"
};

struct AudioGap {
    uint32_t first_block = 0; // first block joined with zeros in this pass
    int blocks = 0;           // blocks joined with zeros
    int packets = 0;          // stream payloads replaced by zeros
};

class ReceiveReports {
public:
    virtual ~ReceiveReports() = default;
    virtual void report(DeviceReport /*code*/, int32_t /*value*/) {}
    // Lost packets were replaced by zeros; the stream goes on.
    virtual void audioGap(const AudioGap& /*gap*/) {}
};

} // namespace sonavirex::device
