#pragma once

// The OpenCL devices this machine offers, for the setup dialog and the
// headless tool's device list: every platform, device types in the order
// GPU, CPU, accelerator, each type only when its bit is in the mask.

#include <cstdint>
#include <string>
#include <vector>

namespace sonavirex::gpu {

struct OpenCLDeviceInfo {
    int deviceType = 0; // 2 CPU, 4 GPU, 8 accelerator
    int platformIndex = 0;
    int deviceIndex = 0; // within its type on its platform
    std::string platformName;
    std::string name;
    std::string vendor;
    std::string deviceVersion;
    std::string openclCVersion;
    std::string profile;
    bool available = false;
    int computeUnits = 0;
    uint64_t maxWorkGroupSize = 0;
    uint64_t globalMemory = 0;
    int floatVectorWidth = 0;
    int maxClock_mhz = 0;
    uint64_t localMemory = 0;
};

struct OpenCLListing {
    bool platformsRead = false; // false: no loader, no ICD or no platform
    int platforms = 0;
    std::vector<OpenCLDeviceInfo> devices;
};

// typeMask: the "Devices[OpenCL]" bits (masked with 0x0E). Logs each device.
OpenCLListing listOpenCLDevices(int typeMask);

} // namespace sonavirex::gpu
