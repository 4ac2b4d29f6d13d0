#pragma once

// One IN endpoint's FIFO inside the emulated device: whole packets of up to
// 512 bytes, fixed capacity, storage made once. Guarded by the array's lock.

#include "device/protocol/protocol_constants.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sonavirex::device {

class PacketQueue {
public:
    explicit PacketQueue(int capacity = 1);

    // False (nothing queued) when full.
    bool push(const uint8_t* packet, int bytes);
    bool empty() const { return count_ == 0; }
    bool full() const { return count_ == capacity_; }
    int size() const { return count_; }
    int capacity() const { return capacity_; }
    int frontBytes() const { return sizes_[static_cast<size_t>(head_)]; }
    // Copies the front packet out and removes it; its size.
    int pop(uint8_t* out);
    void clear() { head_ = count_ = 0; }

private:
    int capacity_;
    int head_ = 0;
    int count_ = 0;
    std::vector<uint8_t> storage_;
    std::vector<int> sizes_;
};

} // namespace sonavirex::device
