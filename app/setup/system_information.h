#pragma once

// The Setup dialog's "About" memo: the machine's facts and the program's
// folders (the system report), then one line per CUDA device
// ("[CUDA.GPU0] name") and one per OpenCL device ("[OpenCL.CPU0] name").

#include "gpu/cuda/cuda_engine.h"
#include "gpu/opencl/opencl_devices.h"
#include "infra/sysinfo/sys_info.h"

#include <string>
#include <vector>

namespace sonavirex::app {

std::string systemInformation(const CSysInfo& info, const SystemReportContext& context,
                              const std::vector<gpu::CudaDeviceReport>& cuda,
                              const std::vector<gpu::OpenCLDeviceInfo>& opencl);

// The same for this machine and process now: facts collected, the
// accounted memory, the vector kernels in use, and the devices listed
// (OpenCL for the type bits of openclTypes).
std::string currentSystemInformation(SystemReportContext context,
                                     const std::vector<gpu::CudaDeviceReport>& cuda,
                                     int openclTypes);

} // namespace sonavirex::app
