#pragma once

// Who shows a firmware update (the window's progress window): told from the
// array's device threads and connection worker, so an implementation only
// queues the news for its own thread.

#include "device/connection/firmware_update.h"

#include <cstdint>
#include <optional>

namespace sonavirex::app {

class FirmwareObserver {
public:
    virtual ~FirmwareObserver() = default;
    // A device runs other firmware (once per device and connection); image
    // is the version that could replace it, none without an image.
    virtual void firmwareOffered(int device, uint32_t version, device::FirmwareVerdict verdict,
                                 std::optional<uint16_t> image) = 0;
    virtual void firmwareStarted(int device, uint32_t from, uint32_t to) = 0;
    virtual void firmwareProgress(int device, int percent) = 0;
    // The last transfer ended; ok only when every device took the image.
    // The array restarts next.
    virtual void firmwareFinished(bool ok) = 0;
    virtual void arrayRestarted(bool ok) = 0;
};

} // namespace sonavirex::app
