// The Setup dialog's "About" memo: the system report, then a line per CUDA
// device and per OpenCL device, numbered in the order they were listed.
#include "app/setup/system_information.h"

#include <gtest/gtest.h>

namespace sonavirex::app {
namespace {

TEST(SystemInformation, DeviceLinesFollowTheReportInTheirListsOrder) {
    SystemReportContext context;
    context.feature_text = "SSE";
    const std::string report = "CPU: SSE\r\n"; // facts not collected: the CPU line only
    gpu::OpenCLDeviceInfo cpu;
    cpu.deviceType = 2;
    cpu.name = "cpu-device";
    gpu::OpenCLDeviceInfo card;
    card.deviceType = 4;
    card.name = "card";
    const struct {
        const char* what;
        std::vector<gpu::CudaDeviceReport> cuda;
        std::vector<gpu::OpenCLDeviceInfo> opencl;
        std::string lines;
    } cases[] = {
        {"no device", {}, {}, ""},
        {"two CUDA devices",
         {{0, "First", ""}, {1, "Second", ""}},
         {},
         "[CUDA.GPU0] First\r\n[CUDA.GPU1] Second\r\n"},
        {"OpenCL card then CPU",
         {},
         {card, cpu},
         "[OpenCL.GPU0] card\r\n[OpenCL.CPU1] cpu-device\r\n"},
        {"both kinds",
         {{0, "First", ""}},
         {cpu},
         "[CUDA.GPU0] First\r\n[OpenCL.CPU0] cpu-device\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(systemInformation(CSysInfo(), context, c.cuda, c.opencl), report + c.lines);
    }
}

} // namespace
} // namespace sonavirex::app
