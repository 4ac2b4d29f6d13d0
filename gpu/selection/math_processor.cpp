/*
 * Keeps the processor choice as two use flags, gated by the enable and installed flags. current()
 * reads them with CUDA ahead of OpenCL and the CPU as the fall-back. The choose methods and
 * click() rewrite the flags so that at most one use flag stays set, and backendFailed() clears a
 * failed back-end. The free functions format names for the hint, menu and status, and map load
 * margin and FIFO fill to meter images; GflopsSmoother damps the throughput label.
 */
#include "gpu/selection/math_processor.h"

#include <algorithm>
#include <cstdio>

namespace sonavirex::gpu {

void ProcessorSelection::afterLoad() {
    // Stored settings can have both flags set; CUDA wins, in the same order current() uses.
    if (useCuda && useOpenCl) {
        useOpenCl = false;
    }
}

MathProcessor ProcessorSelection::current() const {
    // A use flag alone does not pick a back-end that is disabled or not installed; e.g. useCuda
    // with cudaInstalled false falls through to OpenCL or the CPU.
    if (useCuda && cudaAvailable()) {
        return MathProcessor::Cuda;
    }
    if (useOpenCl && openClAvailable()) {
        return MathProcessor::OpenCl;
    }
    return MathProcessor::Cpu;
}

void ProcessorSelection::chooseCpu() {
    useCuda = useOpenCl = false;
}

bool ProcessorSelection::chooseCuda() {
    if (!cudaAvailable()) {
        return false;
    }
    useCuda = true;
    useOpenCl = false;
    return true;
}

bool ProcessorSelection::chooseOpenCl() {
    if (!openClAvailable()) {
        return false;
    }
    useOpenCl = true;
    useCuda = false;
    return true;
}

MathProcessor ProcessorSelection::click() {
    switch (current()) {
    case MathProcessor::Cpu:
        // From the CPU, CUDA is tried first and then OpenCL; if neither is available, the CPU
        // stays, below.
        if (chooseCuda() || chooseOpenCl()) {
            return current();
        }
        break;
    case MathProcessor::Cuda:
        // From CUDA only OpenCL follows; e.g. with CUDA alone installed, a click goes back to the
        // CPU.
        if (chooseOpenCl()) {
            return current();
        }
        break;
    case MathProcessor::OpenCl:
        break;
    }
    // From OpenCL, or when no next processor is available, both use flags are cleared.
    chooseCpu();
    return MathProcessor::Cpu;
}

void ProcessorSelection::backendFailed(MathProcessor failed) {
    // Installed is cleared too, so the failed back-end stays unavailable until it is installed
    // again; a CPU argument changes nothing.
    if (failed == MathProcessor::Cuda) {
        cudaInstalled = false;
        useCuda = false;
    } else if (failed == MathProcessor::OpenCl) {
        openClInstalled = false;
        useOpenCl = false;
    }
}

std::string processorHint(const ProcessorNames& names) {
    char line[400];
    std::string text = "Math processor for beamforming:\r\n";
    // Numbers advance only past the lines that are listed, so without CUDA the OpenCL line is
    // number 2; that last line has no CR LF.
    int number = 1;
    std::snprintf(line, sizeof line, "%i.CPU: %s x%i\r\n", number++, names.cpu.c_str(),
                  names.workers);
    text += line;
    if (!names.cuda.empty()) {
        std::snprintf(line, sizeof line, "%i.GPU-CUDA: %s\r\n", number++, names.cuda.c_str());
        text += line;
    }
    if (!names.openCl.empty()) {
        std::snprintf(line, sizeof line, "%i.GPU-OpenCL: %s", number, names.openCl.c_str());
        text += line;
    }
    return text;
}

std::string menuCaption(MathProcessor processor, const ProcessorNames& names) {
    char text[400];
    switch (processor) {
    case MathProcessor::Cuda:
        std::snprintf(text, sizeof text, "GPU-CUDA: %s", names.cuda.c_str());
        break;
    case MathProcessor::OpenCl:
        std::snprintf(text, sizeof text, "GPU-OpenCL: %s", names.openCl.c_str());
        break;
    default:
        std::snprintf(text, sizeof text, "CPU: %s x%i", names.cpu.c_str(), names.workers);
    }
    return text;
}

std::string processorStatusText(MathProcessor processor, const ProcessorNames& names) {
    char text[400];
    switch (processor) {
    case MathProcessor::Cuda:
        std::snprintf(text, sizeof text, "GPU: Cuda #%i '%s'", names.cudaIndex + 1,
                      names.cuda.c_str());
        return text;
    case MathProcessor::OpenCl:
        std::snprintf(text, sizeof text, "GPU: OpenCL #%i '%s'", names.openClIndex + 1,
                      names.openCl.c_str());
        return text;
    default:
        return "CPU";
    }
}

int overloadImage(double margin, int images) {
    // The negated test also blanks a NaN margin.
    if (!(margin > 0.0001) || images < 1) {
        return -1;
    }
    // E.g. margin 2.0 gives 31, clamped to images - 1; margin 1.0 gives -1.67, which truncates to
    // -1 and is clamped to 0.
    const int image = int((margin - 1.05) / 0.03); // truncated toward zero
    return std::clamp(image, 0, images - 1);
}

double overloadPercent(double margin) {
    // The share of frame time used: margin 2 shows 50 percent, and no margin shows 0.
    return margin > 0.0001 ? 100.0 / margin : 0.0;
}

int fifoImage(int fillPercent, int top) {
    if (fillPercent < 47) {
        return top;
    }
    // E.g. fill 60 gives q = 2 and image top - 2; min keeps the image at 0 or above for any larger
    // fill.
    const int q = (fillPercent - 50) / 4; // truncated toward zero: 47..53 give 0
    return top - std::min(top, q);
}

double GflopsSmoother::update(double throughput) {
    // The first two values are taken as they are, so the label does not climb slowly from zero
    // after a reset.
    if (updates_ < 2) {
        value_ = throughput;
        ++updates_;
    } else {
        // Moves 3.3 percent of the gap: from 10 towards 20, the next value is 10.33.
        value_ += (throughput - value_) * 0.033;
    }
    return value_;
}

std::string GflopsSmoother::text() const {
    // The negated test makes NaN give an empty label too.
    if (!(value_ > 0.0)) {
        return {};
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f GFLOPS", value_);
    return text;
}

} // namespace sonavirex::gpu
