// The real libusb-1.0 transport. No array is attached to the machines the
// tests run on: the library must initialise, list the buses, find no array
// device, and the device manager must fail cleanly on it.
#include "array/ring/sample_ring.h"
#include "device/connection/array_identification.h"
#include "device/connection/device_manager.h"
#include "device/libusb/libusb_transport.h"
#include "device/usb_result.h"

#include <libusb.h>

#include <gtest/gtest.h>

namespace sonavirex::device {
namespace {

TEST(LibusbTransport, LibraryIsPresent) {
    auto transport = LibusbTransport::create();
    ASSERT_NE(transport, nullptr);
    // Enumeration works (the list may be empty in a container).
    const auto devices = transport->enumerate();
    for (const UsbDeviceDescriptor& d : devices) {
        EXPECT_FALSE(isArrayDescriptor(d)) << "an array is attached: this test expects none";
    }
}

TEST(LibusbTransport, NoArrayMeansInitialiseFailsCleanly) {
    auto transport = LibusbTransport::create();
    ASSERT_NE(transport, nullptr);
    array::SampleRing ring(1 << 12);
    DeviceManagerConfig config;
    config.timings.close_pause_before_ms = 0;
    config.timings.close_pause_after_ms = 0;
    config.timings.initialise_end_pause_ms = 0;
    DeviceManager manager(*transport, ring, nullptr, config);
    EXPECT_FALSE(manager.initialise());
    EXPECT_EQ(manager.runningThreadCount(), 0);
    EXPECT_FALSE(manager.isStreaming());
    EXPECT_FALSE(manager.startStreaming());
}

TEST(LibusbTransport, ResultsAreNormalised) {
    EXPECT_EQ(LibusbTransport::normalise(LIBUSB_SUCCESS), 0);
    EXPECT_EQ(LibusbTransport::normalise(LIBUSB_ERROR_TIMEOUT), kUsbTimeout);
    EXPECT_EQ(LibusbTransport::normalise(LIBUSB_ERROR_NO_DEVICE), kUsbNoDevice);
    EXPECT_EQ(LibusbTransport::normalise(LIBUSB_ERROR_ACCESS), kUsbAccessDenied);
    EXPECT_EQ(LibusbTransport::normalise(LIBUSB_ERROR_OVERFLOW), kUsbOverflow);
    EXPECT_EQ(LibusbTransport::normalise(LIBUSB_ERROR_PIPE), kUsbIoError);
}

TEST(LibusbTransport, HotplugRegistersWhereSupported) {
    auto transport = LibusbTransport::create();
    ASSERT_NE(transport, nullptr);
    const int id = transport->registerHotplug([](const UsbDeviceDescriptor&, HotplugEvent) {});
    if (!libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG)) {
        EXPECT_LT(id, 0);
        return;
    }
    EXPECT_GT(id, 0);
    transport->deregisterHotplug(id);
}

} // namespace
} // namespace sonavirex::device
