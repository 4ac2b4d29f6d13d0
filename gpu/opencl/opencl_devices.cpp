/*
 * Enumerates OpenCL platforms and their devices and fills one record per device with its name
 * strings and capacity figures, logging each one. Platforms are read first. A failure there leaves
 * platformsRead false and the list empty. Within each platform, device types are visited GPU, CPU,
 * then accelerator, and each one is queried only when the mask selects it. A failed query for a
 * single figure yields zero or an empty string rather than dropping the device.
 */
#include "gpu/opencl/opencl_devices.h"

#include "infra/log/diagnostic_log.h"

#define CL_TARGET_OPENCL_VERSION 120
#include <CL/cl.h>
#include <vector>

namespace sonavirex::gpu {
namespace {

// The first query asks only for the size, which includes the terminating NUL. The text is then cut
// at its first NUL and to at most 255 characters, and any failure or zero size gives "".
std::string deviceString(cl_device_id device, cl_device_info what) {
    size_t size = 0;
    if (clGetDeviceInfo(device, what, 0, nullptr, &size) != CL_SUCCESS || size == 0) {
        return {};
    }
    std::string text(size, '\0');
    if (clGetDeviceInfo(device, what, size, text.data(), nullptr) != CL_SUCCESS) {
        return {};
    }
    text.resize(std::char_traits<char>::length(text.c_str()));
    return text.substr(0, 255);
}

// For fixed-size figures only. The size passed is sizeof(T), so T must match the parameter's
// OpenCL type, and a failed query gives a value-initialised T.
template <typename T>
T deviceValue(cl_device_id device, cl_device_info what) {
    T value{};
    if (clGetDeviceInfo(device, what, sizeof value, &value, nullptr) != CL_SUCCESS) {
        return T{};
    }
    return value;
}

} // namespace

OpenCLListing listOpenCLDevices(int typeMask) {
    OpenCLListing listing;
    cl_uint platforms = 0;
    // Zero platforms is treated like an error: nothing is listed and platformsRead stays false.
    if (clGetPlatformIDs(0, nullptr, &platforms) != CL_SUCCESS || platforms == 0) {
        log("Error: Getting platforms!\r\n");
        return listing;
    }
    listing.platformsRead = true;
    listing.platforms = int(platforms);
    log("numPlatforms %i\n", int(platforms));
    std::vector<cl_platform_id> ids(platforms);
    clGetPlatformIDs(platforms, ids.data(), nullptr);
    for (cl_uint p = 0; p < platforms; ++p) {
        char platformName[256] = {};
        // One byte is held back, and the zeroed array keeps the name terminated even when it fills
        // the buffer.
        clGetPlatformInfo(ids[p], CL_PLATFORM_NAME, sizeof platformName - 1, platformName, nullptr);
        for (const int type : {4, 2, 8}) {
            // Bits other than 2, 4 and 8 are masked off by 0x0E. For example, a mask of 6 visits
            // the GPU and CPU types and skips accelerators.
            if ((typeMask & 0x0E & type) == 0) {
                continue;
            }
            cl_uint count = 0;
            // A failed count is treated as zero devices, so this type is skipped while the other
            // types and platforms are still listed.
            if (clGetDeviceIDs(ids[p], cl_device_type(type), 0, nullptr, &count) != CL_SUCCESS) {
                count = 0;
            }
            log("numDevices %i\n", int(count));
            std::vector<cl_device_id> devices(count);
            // When the second call fails, the type is skipped even though a count was read.
            if (count == 0 || clGetDeviceIDs(ids[p], cl_device_type(type), count, devices.data(),
                                             nullptr) != CL_SUCCESS) {
                continue;
            }
            for (cl_uint d = 0; d < count; ++d) {
                OpenCLDeviceInfo info;
                info.deviceType = type;
                info.platformIndex = int(p);
                info.deviceIndex = int(d);
                info.platformName = platformName;
                info.name = deviceString(devices[d], CL_DEVICE_NAME);
                info.vendor = deviceString(devices[d], CL_DEVICE_VENDOR);
                info.deviceVersion = deviceString(devices[d], CL_DEVICE_VERSION);
                info.openclCVersion = deviceString(devices[d], CL_DEVICE_OPENCL_C_VERSION);
                info.profile = deviceString(devices[d], CL_DEVICE_PROFILE);
                info.available = deviceValue<cl_bool>(devices[d], CL_DEVICE_AVAILABLE) != 0;
                info.computeUnits =
                    int(deviceValue<cl_uint>(devices[d], CL_DEVICE_MAX_COMPUTE_UNITS));
                info.maxWorkGroupSize =
                    deviceValue<size_t>(devices[d], CL_DEVICE_MAX_WORK_GROUP_SIZE);
                info.globalMemory = deviceValue<cl_ulong>(devices[d], CL_DEVICE_GLOBAL_MEM_SIZE);
                info.floatVectorWidth =
                    int(deviceValue<cl_uint>(devices[d], CL_DEVICE_PREFERRED_VECTOR_WIDTH_FLOAT));
                info.maxClock_mhz =
                    int(deviceValue<cl_uint>(devices[d], CL_DEVICE_MAX_CLOCK_FREQUENCY));
                info.localMemory = deviceValue<cl_ulong>(devices[d], CL_DEVICE_LOCAL_MEM_SIZE);
                log("===\n");
                log("DeviceType_ID=%i %s\n", type, type == 4 ? "GPU" : "CPU");
                log("Platform_ID=%i\n", int(p));
                log("Device_ID=%i\n", int(d));
                log("szDeviceName=[%s]\n", info.name.c_str());
                log("szDeviceVendor=[%s]\n", info.vendor.c_str());
                log("szDeviceVersion=[%s]\n", info.deviceVersion.c_str());
                log("szOpenCLVersion=[%s]\n", info.openclCVersion.c_str());
                log("clUnits=%i\n", info.computeUnits);
                log("clGlobalMem=%i MB\n", int(info.globalMemory >> 20));
                log("===\n");
                listing.devices.push_back(std::move(info));
            }
        }
    }
    return listing;
}

} // namespace sonavirex::gpu
