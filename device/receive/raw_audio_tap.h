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
    // UsbRxThread: where the next block's bytes go, or null when nothing is
    // recorded now. endRawBlock() follows every non-null answer.
    virtual uint8_t* beginRawBlock(size_t bytes) = 0;
    virtual void endRawBlock() = 0;
};

} // namespace sonavirex::device
