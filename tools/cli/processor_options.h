#pragma once

// --processor cpu|opencl|cuda and the OpenCL device choice, shared by the
// verbs that map (scene, live, analyze); and what the tool prints about the
// processor that mapped.

#include "app/gpu/gpu_backends.h"

#include <string>

namespace CLI {
class App;
}

namespace sonavirex::cli {

struct ProcessorOptions {
    enum class Processor { Cpu, OpenCl, Cuda };
    Processor processor = Processor::Cpu;
    int openclTypes = 0x0E; // every device type
    int openclPlatform = 0;
    int openclDevice = 0;
    int cudaDevice = 0;

    // The back-ends this asks for (only the chosen one is installed).
    app::GpuInstallChoice installChoice() const;
    const char* name() const;
};

// --processor and --opencl-device TYPE[:PLATFORM[:DEVICE]] (TYPE any, cpu,
// gpu or accelerator) and --cuda-device N.
void addProcessorOptions(CLI::App& verb, ProcessorOptions& options);

// Installs the chosen back-end beside a built engine and selects it; prints
// "processor: ..." lines: what was asked for, and why it is not there when
// it is not (the CPU maps then).
app::GpuInstallReport installProcessor(engine::AcousticEngine& engine,
                                       const ProcessorOptions& options);

// "mapped on CPU" or "mapped on GPU: OpenCL #1 'device'".
void printMappedBy(const engine::AcousticEngine& engine, const app::GpuInstallReport& report);

} // namespace sonavirex::cli
