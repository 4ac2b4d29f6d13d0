#pragma once

#include "device/protocol/protocol_constants.h"
#include "device/usb_result.h"
#include "device/usb_transport.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace sonavirex::test {

// Stands at the far end of the command endpoint and records each write.
class RecordingHandle final : public device::UsbDeviceHandle {
public:
    std::vector<std::vector<uint8_t>> writes;
    std::vector<int> results; // returned in turn; the size once they run out

    int getStringSimple(uint8_t, char*, size_t) override { return device::kUsbInvalid; }
    int setConfiguration(int) override { return 0; }
    int claimInterface(int) override { return 0; }
    int setAltInterface(int, int) override { return 0; }
    int releaseInterface(int) override { return 0; }
    int bulkWrite(uint8_t endpoint, const uint8_t* data, int length, int) override {
        EXPECT_EQ(endpoint, device::kCommandEndpoint);
        writes.emplace_back(data, data + length);
        if (writes.size() <= results.size()) {
            return results[writes.size() - 1];
        }
        return length;
    }
    int bulkRead(uint8_t, uint8_t*, int, int) override { return device::kUsbTimeout; }
    int reset() override { return 0; }
};

} // namespace sonavirex::test
