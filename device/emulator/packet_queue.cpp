/*
 * A ring of fixed slots, each kMaxPacketBytes wide: head_ is the oldest occupied slot and count_
 * the number occupied, so push writes after the last one and pop takes from head_. No memory is
 * allocated after construction.
 */
#include "device/emulator/packet_queue.h"

#include <algorithm>
#include <cstring>

namespace sonavirex::device {

// A capacity of zero or less becomes one slot.
PacketQueue::PacketQueue(int capacity)
    : capacity_(std::max(1, capacity)), storage_(static_cast<size_t>(capacity_) * kMaxPacketBytes),
      sizes_(static_cast<size_t>(capacity_)) {}

bool PacketQueue::push(const uint8_t* packet, int bytes) {
    if (full() || bytes < 0 || bytes > kMaxPacketBytes) {
        return false;
    }
    // With capacity 4, head 3 and count 2, the new packet goes to slot 1.
    const int slot = (head_ + count_) % capacity_;
    std::memcpy(storage_.data() + static_cast<size_t>(slot) * kMaxPacketBytes, packet,
                static_cast<size_t>(bytes));
    sizes_[static_cast<size_t>(slot)] = bytes;
    ++count_;
    return true;
}

int PacketQueue::pop(uint8_t* out) {
    const int bytes = frontBytes();
    // Only the packet's own bytes are copied, so out needs frontBytes() bytes of room.
    std::memcpy(out, storage_.data() + static_cast<size_t>(head_) * kMaxPacketBytes,
                static_cast<size_t>(bytes));
    head_ = (head_ + 1) % capacity_;
    --count_;
    return bytes;
}

} // namespace sonavirex::device
