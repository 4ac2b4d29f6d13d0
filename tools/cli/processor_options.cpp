/*
 * Turns the --processor, --opencl-device and --cuda-device text into a ProcessorOptions and then
 * uses it once the engine is built. addProcessorOptions registers callbacks that write straight
 * into the options object, so that object must outlive the parse; parseOpenClDevice splits the
 * TYPE[:PLATFORM[:DEVICE]] form. installProcessor asks app::installGpuBackends only for the chosen
 * back-end through installChoice, selects it on the engine when it installed, and prints the
 * outcome. The report it returns is what printMappedBy later needs to name the processor that
 * mapped.
 */
#include "tools/cli/processor_options.h"

#include "gpu/opencl/opencl_kernel_text.h"
#include "tools/cli/option_forms.h"

#include <CLI/CLI.hpp>
#include <cstdio>

namespace sonavirex::cli {
namespace {

// Returns false for an unknown type or an index outside 0..63. For example, "gpu:1:2" gives the
// GPU type, platform 1 and device 2, and "cpu:3" gives platform 3 with device 0. The type is
// stored before the indices are checked.
bool parseOpenClDevice(const std::string& text, ProcessorOptions& options) {
    const size_t colon = text.find(':');
    // With no colon, find gives npos and substr takes the whole text as the type.
    const std::string type = text.substr(0, colon);
    if (type == "any") {
        // The same mask as the field's default in the header.
        options.openclTypes = 0x0E;
    } else if (type == "cpu") {
        options.openclTypes = gpu::kOpenClTypeCpu;
    } else if (type == "gpu") {
        options.openclTypes = gpu::kOpenClTypeGpu;
    } else if (type == "accelerator") {
        options.openclTypes = gpu::kOpenClTypeAccelerator;
    } else {
        return false;
    }
    // A bare type leaves openclPlatform and openclDevice as they were.
    if (colon == std::string::npos) {
        return true;
    }
    const std::string rest = text.substr(colon + 1);
    const size_t second = rest.find(':');
    int platform = 0;
    int device = 0;
    if (!parseWholeNumber(rest.substr(0, second), platform) || platform < 0 || platform > 63) {
        return false;
    }
    // Without a second colon there is no device part, and device stays 0.
    if (second != std::string::npos &&
        (!parseWholeNumber(rest.substr(second + 1), device) || device < 0 || device > 63)) {
        return false;
    }
    // The indices are stored only after both have passed their checks.
    options.openclPlatform = platform;
    options.openclDevice = device;
    return true;
}

} // namespace

app::GpuInstallChoice ProcessorOptions::installChoice() const {
    app::GpuInstallChoice choice;
    // For Cpu both flags are false, and at most one of them can be true.
    choice.enableOpenCl = processor == Processor::OpenCl;
    choice.enableCuda = processor == Processor::Cuda;
    choice.opencl.deviceType = openclTypes;
    choice.opencl.platformIndex = openclPlatform;
    choice.opencl.deviceIndex = openclDevice;
    choice.opencl.kernelFolder = gpu::executableFolder();
    choice.cudaDevice = cudaDevice;
    return choice;
}

// Every value other than OpenCl and Cuda is named "CPU".
const char* ProcessorOptions::name() const {
    switch (processor) {
    case Processor::OpenCl:
        return "OpenCL";
    case Processor::Cuda:
        return "CUDA";
    default:
        return "CPU";
    }
}

void addProcessorOptions(CLI::App& verb, ProcessorOptions& options) {
    verb.add_option_function<std::string>(
            "--processor",
            [&options](const std::string& text) {
                if (text == "cpu") {
                    options.processor = ProcessorOptions::Processor::Cpu;
                } else if (text == "opencl") {
                    options.processor = ProcessorOptions::Processor::OpenCl;
                } else if (text == "cuda") {
                    options.processor = ProcessorOptions::Processor::Cuda;
                } else {
                    refuseOption("--processor", "'" + text + "' is not cpu, opencl or cuda");
                }
            },
            "the math processor of the map: cpu (default), opencl or cuda; without the "
            "back-end the CPU maps and the reason is printed")
        ->type_name("cpu|opencl|cuda");
    verb.add_option_function<std::string>(
            "--opencl-device",
            [&options](const std::string& text) {
                if (!parseOpenClDevice(text, options)) {
                    refuseOption("--opencl-device",
                                 "'" + text +
                                     "' is not TYPE[:PLATFORM[:DEVICE]] with TYPE any, cpu, gpu "
                                     "or accelerator and indices 0..63");
                }
            },
            "the OpenCL device: type any (default), cpu, gpu or accelerator, then the platform "
            "and device indices (see 'sonavirex-cli devices')")
        ->type_name("TYPE[:P[:D]]");
    // The CUDA index has the same 0..63 range as the OpenCL indices.
    addWholeNumberOption(verb, "--cuda-device", options.cudaDevice, 0, 63, "", "N",
                         "the CUDA device index");
}

app::GpuInstallReport installProcessor(engine::AcousticEngine& engine,
                                       const ProcessorOptions& options) {
    // On the CPU nothing is installed, and an empty report is returned; the engine keeps mapping
    // on the CPU.
    if (options.processor == ProcessorOptions::Processor::Cpu) {
        return {};
    }
    const app::GpuInstallReport report = app::installGpuBackends(engine, options.installChoice());
    const bool opencl = options.processor == ProcessorOptions::Processor::OpenCl;
    // Only the state of the back-end that was asked for decides what is selected and printed.
    const app::GpuBackendState& state = opencl ? report.opencl : report.cuda;
    if (state.installed) {
        engine.selectGpu(opencl ? engine::GpuKind::OpenCl : engine::GpuKind::Cuda, true);
        std::printf("processor: %s on '%s'\n", options.name(), state.device.c_str());
    } else {
        std::printf("processor: %s not available (%s), the CPU maps\n", options.name(),
                    state.failure.c_str());
    }
    return report;
}

void printMappedBy(const engine::AcousticEngine& engine, const app::GpuInstallReport& report) {
    std::printf("mapped on %s\n", app::mappingProcessorText(engine, report).c_str());
}

} // namespace sonavirex::cli
