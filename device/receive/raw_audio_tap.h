#pragma once

// The recording's view of the receive path: the untouched 24-bit stream
// frames of every joined block, in block order, as the record file keeps
// them.

#include <cstddef>
#include <cstdint>

namespace sonavirex::device {

class RawAudioTap {
public:
    virtual ~RawAudioTap() = default;
    // UsbRxThread: where block `block`'s bytes go, or null when nothing is
    // recorded now. endRawBlock() follows every non-null answer. Blocks come
    // in ascending order, but not always one after the other: a jump (every
    // stream lost the same blocks, or the stream was aligned again) is the
    // tap's to keep in its timeline.
    virtual uint8_t* beginRawBlock(uint32_t block, size_t bytes) = 0;
    virtual void endRawBlock() = 0;
};

} // namespace sonavirex::device
