/*
 * Implements the USB transport on libusb: a context made by create(), device enumeration, opening
 * by bus and address, bulk transfers through an owning handle wrapper, and hot-plug notification.
 * Every libusb result passes through normalise(), so callers see only the shared result codes. The
 * first registration starts the event thread. On that thread libusb calls the bridge, which passes
 * each event to the registered callbacks under hotplug_lock_. The destructor tears down in order:
 * callbacks, libusb registration, event thread, then the context.
 */
#include "device/libusb/libusb_transport.h"

#include "device/usb_result.h"
#include "infra/log/diagnostic_log.h"
#include "platform/thread_priority.h"

#include <libusb.h>

namespace sonavirex::device {
namespace {

// Vendor, product and string indices keep their defaults when the descriptor cannot be read. Bus
// and address are always filled, and open() matches on those two.
UsbDeviceDescriptor describe(libusb_device* device) {
    UsbDeviceDescriptor d;
    libusb_device_descriptor raw{};
    if (libusb_get_device_descriptor(device, &raw) == 0) {
        d.vendor_id = raw.idVendor;
        d.product_id = raw.idProduct;
        d.manufacturer_index = raw.iManufacturer;
        d.product_index = raw.iProduct;
        d.serial_index = raw.iSerialNumber;
    }
    d.bus_number = libusb_get_bus_number(device);
    d.device_address = libusb_get_device_address(device);
    return d;
}

// Owns one open libusb handle, which is closed when the wrapper is destroyed.
class LibusbHandle final : public UsbDeviceHandle {
public:
    explicit LibusbHandle(libusb_device_handle* handle) : handle_(handle) {}
    ~LibusbHandle() override { libusb_close(handle_); }

    int getStringSimple(uint8_t index, char* buffer, size_t capacity) override {
        // libusb takes the length as an int, so larger capacities are refused rather than
        // truncated.
        if (buffer == nullptr || capacity == 0 || capacity > 0x7FFFFFFF) {
            return kUsbInvalid;
        }
        const int n = libusb_get_string_descriptor_ascii(
            handle_, index, reinterpret_cast<unsigned char*>(buffer), static_cast<int>(capacity));
        if (n < 0) {
            return LibusbTransport::normalise(n);
        }
        // Terminates at n, or in the last byte when the string filled the buffer: capacity 8 with
        // n = 8 puts the zero at index 7, dropping the last character.
        buffer[std::min(static_cast<size_t>(n), capacity - 1)] = '\0';
        return n;
    }
    int setConfiguration(int configuration) override {
        return LibusbTransport::normalise(libusb_set_configuration(handle_, configuration));
    }
    int claimInterface(int number) override {
        return LibusbTransport::normalise(libusb_claim_interface(handle_, number));
    }
    int setAltInterface(int number, int alternate) override {
        return LibusbTransport::normalise(
            libusb_set_interface_alt_setting(handle_, number, alternate));
    }
    int releaseInterface(int number) override {
        return LibusbTransport::normalise(libusb_release_interface(handle_, number));
    }
    int bulkWrite(uint8_t endpoint, const uint8_t* data, int length, int timeout_ms) override {
        // One transfer path serves both directions. libusb picks the direction from the endpoint
        // address, and its call takes a mutable buffer.
        return transfer(endpoint, const_cast<uint8_t*>(data), length, timeout_ms);
    }
    int bulkRead(uint8_t endpoint, uint8_t* data, int length, int timeout_ms) override {
        return transfer(endpoint, data, length, timeout_ms);
    }
    int reset() override { return LibusbTransport::normalise(libusb_reset_device(handle_)); }

private:
    int transfer(uint8_t endpoint, uint8_t* data, int length, int timeout_ms) {
        if (data == nullptr || length < 0) {
            return kUsbInvalid;
        }
        int moved = 0;
        // libusb treats a zero timeout as no limit, so zero or negative requests are raised to 1
        // ms.
        const int result = libusb_bulk_transfer(handle_, endpoint, data, length, &moved,
                                                static_cast<unsigned>(std::max(timeout_ms, 1)));
        // A time-out after part of the transfer still delivered those bytes.
        if (result == 0 || (result == LIBUSB_ERROR_TIMEOUT && moved > 0)) {
            return moved;
        }
        return LibusbTransport::normalise(result);
    }

    libusb_device_handle* handle_;
};

} // namespace

// A friend of the transport, so that libusb's C callback can reach the private dispatch(). user is
// the transport passed in registerHotplug. Any event other than arrival is reported as Left.
struct LibusbHotplugBridge {
    static int LIBUSB_CALL onEvent(libusb_context*, libusb_device* device,
                                   libusb_hotplug_event event, void* user) {
        auto* transport = static_cast<LibusbTransport*>(user);
        transport->dispatch(describe(device), event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED
                                                  ? HotplugEvent::Arrived
                                                  : HotplugEvent::Left);
        return 0; // stay registered
    }
};

// Positive values pass through unchanged, so byte counts survive. Negative codes not listed become
// kUsbIoError, and NOT_FOUND is reported as a missing device.
int LibusbTransport::normalise(int code) {
    switch (code) {
    case LIBUSB_SUCCESS:
        return 0;
    case LIBUSB_ERROR_TIMEOUT:
        return kUsbTimeout;
    case LIBUSB_ERROR_NO_DEVICE:
    case LIBUSB_ERROR_NOT_FOUND:
        return kUsbNoDevice;
    case LIBUSB_ERROR_ACCESS:
        return kUsbAccessDenied;
    case LIBUSB_ERROR_BUSY:
        return kUsbBusy;
    case LIBUSB_ERROR_OVERFLOW:
        return kUsbOverflow;
    case LIBUSB_ERROR_INVALID_PARAM:
        return kUsbInvalid;
    default:
        return code > 0 ? code : kUsbIoError;
    }
}

// The constructor is private, so a transport exists only with a context that initialised.
std::unique_ptr<LibusbTransport> LibusbTransport::create() {
    libusb_context* context = nullptr;
    const int result = libusb_init(&context);
    if (result != 0 || context == nullptr) {
        log("libusb_init failed: %s\n", libusb_error_name(result));
        return nullptr;
    }
    const libusb_version* version = libusb_get_version();
    log("libusb %u.%u.%u\n", version->major, version->minor, version->micro);
    return std::unique_ptr<LibusbTransport>(new LibusbTransport(context));
}

LibusbTransport::LibusbTransport(libusb_context* context) : context_(context) {}

LibusbTransport::~LibusbTransport() {
    bool registered = false;
    {
        std::lock_guard lock(hotplug_lock_);
        // Clearing the callbacks first means a dispatch still running after the lock is released
        // calls nothing.
        callbacks_.clear();
        registered = registered_;
        registered_ = false;
    }
    // Outside our lock: libusb may be inside dispatch(), which takes it.
    if (registered) {
        libusb_hotplug_deregister_callback(context_, libusb_registration_);
    }
    stop_events_.store(true);
    if (events_.joinable()) {
        // The flag alone is seen only after the current 200 ms poll; interrupting the event
        // handler makes that poll return at once. The context is exited only after the thread that
        // uses it has joined.
        libusb_interrupt_event_handler(context_);
        events_.join();
    }
    libusb_exit(context_);
}

std::vector<UsbDeviceDescriptor> LibusbTransport::enumerate() {
    std::vector<UsbDeviceDescriptor> list;
    libusb_device** devices = nullptr;
    const ssize_t count = libusb_get_device_list(context_, &devices);
    if (count < 0) {
        log("libusb_get_device_list failed: %s\n", libusb_error_name(static_cast<int>(count)));
        return list;
    }
    for (ssize_t i = 0; i < count; ++i) {
        list.push_back(describe(devices[i]));
    }
    // describe() copies plain values, so the list can be freed and its device references dropped.
    libusb_free_device_list(devices, 1);
    return list;
}

std::unique_ptr<UsbDeviceHandle> LibusbTransport::open(const UsbDeviceDescriptor& wanted) {
    libusb_device** devices = nullptr;
    const ssize_t count = libusb_get_device_list(context_, &devices);
    if (count < 0) {
        return nullptr;
    }
    std::unique_ptr<UsbDeviceHandle> handle;
    // Starts as "no device", so a scan with no matching bus and address reports that. A match that
    // fails to open records its own code and ends the scan.
    last_open_error_.store(kUsbNoDevice);
    for (ssize_t i = 0; i < count && !handle; ++i) {
        libusb_device* device = devices[i];
        if (libusb_get_bus_number(device) != wanted.bus_number ||
            libusb_get_device_address(device) != wanted.device_address) {
            continue;
        }
        libusb_device_handle* raw = nullptr;
        const int result = libusb_open(device, &raw);
        if (result != 0) {
            log("libusb_open bus %i device %i: %s\n", wanted.bus_number, wanted.device_address,
                libusb_error_name(result));
            last_open_error_.store(normalise(result));
            break;
        }
        last_open_error_.store(0);
        handle = std::make_unique<LibusbHandle>(raw);
    }
    libusb_free_device_list(devices, 1);
    return handle;
}

int LibusbTransport::registerHotplug(HotplugCallback callback) {
    if (!libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG)) {
        return kUsbInvalid;
    }
    std::lock_guard lock(hotplug_lock_);
    // libusb gets one registration covering all devices and both events; later calls only add a
    // callback. The event thread starts once and runs until the destructor.
    if (!registered_) {
        const int result = libusb_hotplug_register_callback(
            context_,
            static_cast<libusb_hotplug_event>(LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED |
                                              LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT),
            LIBUSB_HOTPLUG_NO_FLAGS, LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY,
            LIBUSB_HOTPLUG_MATCH_ANY, &LibusbHotplugBridge::onEvent, this, &libusb_registration_);
        if (result != 0) {
            log("libusb_hotplug_register_callback failed: %s\n", libusb_error_name(result));
            return normalise(result);
        }
        registered_ = true;
        if (!events_.joinable()) {
            events_.start({"UsbHotplug", platform::ThreadRole::Normal, {}, {}},
                          [this] { eventLoop(); });
        }
    }
    // Ids count up from 1 and are never reused.
    const int id = next_registration_++;
    callbacks_[id] = std::move(callback);
    return id;
}

void LibusbTransport::deregisterHotplug(int registration) {
    std::lock_guard lock(hotplug_lock_);
    // Only the callback is removed; the libusb registration and the event thread stay until the
    // transport is destroyed. An unknown id is ignored.
    callbacks_.erase(registration);
}

void LibusbTransport::dispatch(const UsbDeviceDescriptor& descriptor, HotplugEvent event) {
    // Callbacks run on the event thread with hotplug_lock_ held. A callback that calls
    // registerHotplug or deregisterHotplug deadlocks on this non-recursive mutex.
    std::lock_guard lock(hotplug_lock_);
    for (auto& [id, callback] : callbacks_) {
        callback(descriptor, event);
    }
}

void LibusbTransport::eventLoop() {
    while (!stop_events_.load()) {
        timeval timeout{0, 200000}; // bounded, so that stop is seen
        // Hot-plug callbacks registered with libusb run inside this call, on this thread.
        libusb_handle_events_timeout_completed(context_, &timeout, nullptr);
    }
}

} // namespace sonavirex::device
