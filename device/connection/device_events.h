#pragma once

// What the device side tells the application (the session controller
// implements it later). Called on device threads, UsbRxThread, the hot-plug
// thread or the connection worker: an implementation only takes note and
// wakes its owner, never calls back into the device manager.

#include "device/connection/firmware_update.h"
#include "device/receive/receive_reports.h"

#include <cstdint>

namespace sonavirex::device {

// Codes of the device-state message, kept for the log.
enum class DeviceState : int {
    Changed = 0,         // refresh the controls
    Ready = 1001,        // every device of the array was started
    Disconnected = 1002, // a device of the array was lost
};

class DeviceEvents : public ReceiveReports {
public:
    virtual void deviceStateChanged(DeviceState /*state*/) {}
    // A USB device came or went: refresh the audio device lists.
    virtual void audioDevicesChanged() {}
    // A device runs firmware other than the supported version; streaming was
    // switched off for it. Once per device and connection; the verdict says
    // whether the chosen image could replace it (approveFirmwareUpdate).
    virtual void firmwareUpdateNeeded(int /*device*/, uint32_t /*version*/,
                                      FirmwareVerdict /*verdict*/) {}
    // The firmware transfer: one device began (from its version to the
    // image's), its percentage, and the end of the last transfer running
    // with the result over all devices.
    virtual void firmwareStarted(int /*device*/, uint32_t /*from*/, uint32_t /*to*/) {}
    virtual void firmwareProgress(int /*device*/, int /*percent*/) {}
    virtual void firmwareFinished(bool /*ok*/) {}
    // A restart requested with requestRestart() finished.
    virtual void restartFinished(bool /*ok*/) {}
};

} // namespace sonavirex::device
