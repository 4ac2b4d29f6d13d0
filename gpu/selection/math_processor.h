#pragma once

// Which processor computes the map, and how the user moves between them:
// the selection flags and their keys, the rules that pick the current
// processor, the button's cycle, its hint and menu captions, and the
// fall-back after a GPU failure. Plain data: the window and the headless
// tool drive it; the settings store keeps the flags.

#include <string>

namespace sonavirex::gpu {

enum class MathProcessor { Cpu, Cuda, OpenCl };

struct ProcessorSelection {
    // Settings ("MATH": "EnableOpenCL", "EnableCUDA", "OpenCL", "Cuda").
    bool enableOpenCl = true;
    bool enableCuda = true;
    bool useOpenCl = false;
    bool useCuda = false;
    // Installed back-ends (from the engine's installation to a failure).
    bool openClInstalled = false;
    bool cudaInstalled = false;

    // After loading: "Cuda" and "OpenCL" both set keeps CUDA only.
    void afterLoad();

    bool cudaAvailable() const { return enableCuda && cudaInstalled; }
    bool openClAvailable() const { return enableOpenCl && openClInstalled; }

    // CUDA when selected and available, else OpenCL likewise, else the CPU.
    MathProcessor current() const;

    void chooseCpu();
    bool chooseCuda();   // false (nothing changed) when CUDA is not available
    bool chooseOpenCl(); // likewise

    // The button: the next available processor in the cycle CPU → CUDA →
    // OpenCL → CPU. Returns the processor chosen.
    MathProcessor click();

    // A back-end failed or timed out: it is gone and its flag cleared; the
    // current processor is whatever the rules give now.
    void backendFailed(MathProcessor failed);
};

struct ProcessorNames {
    std::string cpu; // the CPU's name
    int workers = 1;
    std::string cuda;   // device names, empty when not installed
    std::string openCl; // likewise
    int cudaIndex = 0;  // device indices (0-based)
    int openClIndex = 0;
};

// The button's hint: "Math processor for beamforming:\r\n1.CPU: name x4\r\n"
// and the installed GPUs numbered on.
std::string processorHint(const ProcessorNames& names);
// Menu captions: "CPU: name x4", "GPU-CUDA: name", "GPU-OpenCL: name".
std::string menuCaption(MathProcessor processor, const ProcessorNames& names);
// For other views: "CPU", "GPU: Cuda #1 'name'", "GPU: OpenCL #1 'name'".
std::string processorStatusText(MathProcessor processor, const ProcessorNames& names);

// The overload meters: the image of the strip for load margin m
// (available / used frame time), -1 when blank; the percent shown.
int overloadImage(double margin, int images);
double overloadPercent(double margin);
// The FIFO meter's image for fill percent f with top = last image.
int fifoImage(int fillPercent, int top);

// The GFLOPS label's value: the first two updates after a reset shown as
// they are, then smoothed v += (t - v) · 0.033.
class GflopsSmoother {
public:
    void reset() {
        updates_ = 0;
        value_ = 0.0;
    }
    double update(double throughput);
    double value() const { return value_; }
    // "%.1f GFLOPS", empty when the value is not positive.
    std::string text() const;

private:
    int updates_ = 0;
    double value_ = 0.0;
};

} // namespace sonavirex::gpu
