#pragma once

// UsbTransport on libusb-1.0: the real array. Results are normalised to the
// codes of usb_result.h; a bulk transfer that timed out after moving some
// bytes returns those bytes. Hot-plug callbacks come from a small event
// thread that runs while a registration exists.

#include "device/usb_transport.h"
#include "platform/named_thread.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

struct libusb_context;

namespace sonavirex::device {

class LibusbTransport final : public UsbTransport {
public:
    // Null (logged) when libusb cannot be initialised: no library, no array.
    static std::unique_ptr<LibusbTransport> create();
    ~LibusbTransport() override;
    LibusbTransport(const LibusbTransport&) = delete;
    LibusbTransport& operator=(const LibusbTransport&) = delete;

    std::vector<UsbDeviceDescriptor> enumerate() override;
    std::unique_ptr<UsbDeviceHandle> open(const UsbDeviceDescriptor& device) override;
    int lastOpenError() const override { return last_open_error_.load(); }
    int registerHotplug(HotplugCallback callback) override;
    void deregisterHotplug(int registration) override;

    // libusb's own error code mapped to ours.
    static int normalise(int libusb_code);

private:
    explicit LibusbTransport(libusb_context* context);
    void eventLoop();
    void dispatch(const UsbDeviceDescriptor& descriptor, HotplugEvent event);

    libusb_context* context_;
    std::mutex hotplug_lock_;
    std::map<int, HotplugCallback> callbacks_; // guarded by hotplug_lock_
    int next_registration_ = 1;                // guarded by hotplug_lock_
    int libusb_registration_ = 0;              // guarded by hotplug_lock_
    bool registered_ = false;                  // guarded by hotplug_lock_
    std::atomic<bool> stop_events_{false};
    std::atomic<int> last_open_error_{0};
    platform::NamedThread events_;

    friend struct LibusbHotplugBridge;
};

} // namespace sonavirex::device
