/*
 * Sends a built packet on the command endpoint through the attached handle, refusing an empty or
 * oversize size before any write; commandAccepted then judges the returned byte count.
 */
#include "device/protocol/command_sender.h"

#include "device/usb_result.h"
#include "device/usb_transport.h"

namespace sonavirex::device {

int CommandSender::write(const PacketBuffer& packet, uint16_t size, int timeout_ms, bool twice) {
    if (handle_ == nullptr) {
        return kUsbNotOpen;
    }
    if (size == 0 || size > kMaxPacketBytes) {
        return kUsbInvalid;
    }
    int result = handle_->bulkWrite(kCommandEndpoint, packet.data(), size, timeout_ms);
    if (twice && result >= 0) {
        result = handle_->bulkWrite(kCommandEndpoint, packet.data(), size, timeout_ms);
    }
    return result;
}

} // namespace sonavirex::device
