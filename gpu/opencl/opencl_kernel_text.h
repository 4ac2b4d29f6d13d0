#pragma once

// The OpenCL kernels of the pair stage: RijProcess8Ax_CL (packed
// cross-spectra, two pairs per complex row), CrossCorrProcess_CL (the lag
// window cut from each transformed row) and BlackHoles_CL (the eraser). The
// text carries placeholders (NMICS, FFT_SIZE, myRijdelayMin, myRijdelayMax,
// CROSS_CORR_FILTERED_SIZE, nPairs, L_CHUNK, lookup) replaced at install.

#include <string>

namespace sonavirex::gpu {

inline constexpr const char* kKernelFileName = "RijProcess.CL";

// The text compiled into the program.
const char* embeddedKernelText();

// The whole file kKernelFileName in folder when it can be read completely
// (and is not empty); otherwise the embedded text. source tells which.
std::string loadKernelText(const std::string& folder, std::string& source);

// The folder of the running executable ("" when unknown).
std::string executableFolder();

} // namespace sonavirex::gpu
