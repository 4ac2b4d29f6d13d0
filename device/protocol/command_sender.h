#pragma once

// Writes commands to one device's command endpoint and numbers them. The
// device's control thread owns it; the counter restarts at 1 when that thread
// starts, so the first command carries id 2.

#include "device/protocol/command_packets.h"

#include <cstdint>

namespace sonavirex::device {

class UsbDeviceHandle;

class CommandSender {
public:
    // Null means the device slot has no open handle.
    void attach(UsbDeviceHandle* handle) { handle_ = handle; }
    void resetPacketId() { packet_id_ = 1; }
    uint32_t takePacketId() { return ++packet_id_; }
    uint32_t lastPacketId() const { return packet_id_; }

    // Writes size bytes of packet. Twice: when the first write did not fail,
    // the same bytes (same id) go out again and the second result counts.
    // kUsbNotOpen, with nothing written, when no handle is attached.
    int write(const PacketBuffer& packet, uint16_t size, int timeout_ms, bool twice);

private:
    UsbDeviceHandle* handle_ = nullptr;
    uint32_t packet_id_ = 1;
};

// A command is accepted when the (last) write moved exactly its size.
inline bool commandAccepted(int result, uint16_t size) {
    return result == static_cast<int>(size);
}

} // namespace sonavirex::device
