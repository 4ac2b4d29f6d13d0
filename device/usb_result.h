#pragma once

// Results of USB calls, normalised so that every layer above the transport
// sees the same codes whatever library or emulation sits below: a byte count
// (zero or more) on success, a negative code on failure.
namespace sonavirex::device {

inline constexpr int kUsbTimeout = -116;  // the transfer's time-out ran out; not an error by itself
inline constexpr int kUsbNotOpen = -1111; // no open handle for the device slot
inline constexpr int kUsbNoDevice = -19;  // the device is gone (unplugged)
inline constexpr int kUsbIoError = -5;    // any other transfer failure
inline constexpr int kUsbInvalid = -22;   // bad endpoint, interface or argument
inline constexpr int kUsbOverflow = -75;  // the device sent more than the buffer holds
inline constexpr int kUsbBusy = -16;      // interface claimed elsewhere
inline constexpr int kUsbAccessDenied = -13; // no permission (udev rule, group membership)

} // namespace sonavirex::device
