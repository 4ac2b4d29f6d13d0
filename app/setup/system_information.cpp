/*
 * Builds the Setup "About" text by appending device lines to the system report. systemInformation
 * takes systemReport's text for the given facts, then adds one CRLF-terminated line per CUDA
 * device and per OpenCL device, numbered by position in each list. currentSystemInformation first
 * fills a copy of the context with live memory counts and the SIMD feature text, then passes a
 * fresh OpenCL listing to systemInformation.
 */
#include "app/setup/system_information.h"

#include "app/session/format_text.h"
#include "engine/simd/asm_module.h"
#include "infra/memory/accounted_memory.h"

namespace sonavirex::app {

std::string systemInformation(const CSysInfo& info, const SystemReportContext& context,
                              const std::vector<gpu::CudaDeviceReport>& cuda,
                              const std::vector<gpu::OpenCLDeviceInfo>& opencl) {
    std::string text = systemReport(info, context);
    for (size_t i = 0; i < cuda.size(); ++i) {
        // CUDA lines always say GPU, and the number is the vector index, so the second device
        // becomes "[CUDA.GPU1] name".
        text += formatText("[CUDA.%s%i] %s\r\n", "GPU", int(i), cuda[i].name.c_str());
    }
    for (size_t i = 0; i < opencl.size(); ++i) {
        // The device list's own naming: GPU for type 4, CPU otherwise.
        text += formatText("[OpenCL.%s%i] %s\r\n", opencl[i].deviceType == 4 ? "GPU" : "CPU",
                           int(i), opencl[i].name.c_str());
    }
    return text;
}

std::string currentSystemInformation(SystemReportContext context,
                                     const std::vector<gpu::CudaDeviceReport>& cuda,
                                     int openclTypes) {
    CSysInfo info;
    // Collected before info.features is read for the feature text below.
    info.collect();
    const MemoryStatistics memory = memoryStatistics();
    // context is a by-value parameter, so these fields are filled only in the local copy and the
    // caller's context stays unchanged.
    context.live_bytes = memory.live_bytes;
    context.live_blocks = memory.live_blocks;
    context.feature_text =
        cpuFeatureText(info.features, Asm_x64::simdLevelName(Asm_x64::simdLevel()));
    // OpenCL devices are listed again on every call, filtered by openclTypes.
    return systemInformation(info, context, cuda, gpu::listOpenCLDevices(openclTypes).devices);
}

} // namespace sonavirex::app
