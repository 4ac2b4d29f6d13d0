/*
 * Supplies the OpenCL source of the pair stage and the folder of the running executable.
 * loadKernelText prefers a complete, non-empty override file named kKernelFileName in the given
 * folder and otherwise returns the text compiled into the program, reporting through its out
 * parameter which one it chose. The embedded kernels use identifiers such as FFT_SIZE, nPairs,
 * L_CHUNK, CROSS_CORR_FILTERED_SIZE and myRijdelayMin that the text never defines, so whoever
 * builds the program must supply them. executableFolder reads the Linux /proc/self/exe link.
 */
#include "gpu/opencl/opencl_kernel_text.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace sonavirex::gpu {

// The text is a raw string literal with static storage, so the returned pointer stays valid for
// the whole run and needs no freeing; the CL delimiter lets the kernels contain quotes and
// parentheses unescaped.
const char* embeddedKernelText() {
    return R"CL(
// Two pairs per complex row: row b holds conj(RA + i RB) over the whole
// period, RA and RB the cross-spectra of pairs 2b and 2b+1. Each work item
// writes eight bins and their mirror images.
__kernel void RijProcess8Ax_CL(__global const uchar2 *pairs, __global float *ccf,
                               __global float *packedRe, __global float *packedIm,
                               __global const float *specRe, __global const float *specIm)
{
    const int gid = get_global_id(0);
    const int b = gid / L_CHUNK;
    if (b >= nPairs / 2) return;
    const int chunk = gid - b * L_CHUNK;
    const uchar2 pa = pairs[2 * b];
    const uchar2 pb = pairs[2 * b + 1];
    const int a1 = pa.x * FFT_SIZE, a2 = pa.y * FFT_SIZE;
    const int b1 = pb.x * FFT_SIZE, b2 = pb.y * FFT_SIZE;
    const int base = b * FFT_SIZE;
    const int halfN = FFT_SIZE / 2;
    for (int i = 0; i < 8; ++i) {
        const int k = chunk * 8 + i;
        const float raRe = specRe[a1 + k] * specRe[a2 + k] + specIm[a1 + k] * specIm[a2 + k];
        const float raIm = specIm[a1 + k] * specRe[a2 + k] - specRe[a1 + k] * specIm[a2 + k];
        const float rbRe = specRe[b1 + k] * specRe[b2 + k] + specIm[b1 + k] * specIm[b2 + k];
        const float rbIm = specIm[b1 + k] * specRe[b2 + k] - specRe[b1 + k] * specIm[b2 + k];
        if (k == 0) {
            packedRe[base] = raRe;
            packedIm[base] = -rbRe;
            const int h = halfN;
            packedRe[base + halfN] = specRe[a1 + h] * specRe[a2 + h] + specIm[a1 + h] * specIm[a2 + h];
            packedIm[base + halfN] = -(specRe[b1 + h] * specRe[b2 + h] + specIm[b1 + h] * specIm[b2 + h]);
        } else {
            packedRe[base + k] = raRe - rbIm;
            packedIm[base + k] = -(raIm + rbRe);
            packedRe[base + FFT_SIZE - k] = raRe + rbIm;
            packedIm[base + FFT_SIZE - k] = raIm - rbRe;
        }
    }
}

// After the forward transform row b holds N (c(2b, n) - i c(2b+1, n)); the
// lags of the window are cut out, lag d at index ((d mod N) + N) mod N, so
// every read stays inside the row.
__kernel void CrossCorrProcess_CL(__global float *ccf, __global const float *packedRe,
                                  __global const float *packedIm)
{
    const int g = get_global_id(0);
    if (g >= nPairs / 2) return;
    const int base = g * FFT_SIZE;
    __global float *first = ccf + (2 * g) * CROSS_CORR_FILTERED_SIZE;
    __global float *second = first + CROSS_CORR_FILTERED_SIZE;
    for (int k = 0; k < CROSS_CORR_FILTERED_SIZE; ++k) {
        const int lag = (myRijdelayMin) + k;
        const int at = ((lag % FFT_SIZE) + FFT_SIZE) % FFT_SIZE;
        first[k] = packedRe[base + at];
        second[k] = -packedIm[base + at];
    }
}

// One work item per (hole, pair): the lags around the hole point's lag are
// cleared, clamped to the run.
__kernel void BlackHoles_CL(__global float *ccf, __global const ushort *lookup,
                            __global const int *info)
{
    const int t = get_global_id(0);
    if (t >= info[4]) return;
    const int range = info[0];
    const int runLength = info[1];
    const int pairs = info[2];
    const int h = t / pairs;
    const int p = t - h * pairs;
    const int point = info[5 + 2 * h];
    const int w = info[6 + 2 * h];
    const int j = lookup[point * pairs + p];
    __global float *run = ccf + p * runLength;
    if (w < 1) {
        run[j] = 0.0f;
        return;
    }
    const int lo = max(0, j - w);
    const int hi = min(range, j + w);
    for (int k = lo; k <= hi; ++k) run[k] = 0.0f;
}
)CL";
}

std::string loadKernelText(const std::string& folder, std::string& source) {
    // An empty folder means no override is looked for, and the embedded text is used directly.
    if (!folder.empty()) {
        const std::filesystem::path path = std::filesystem::path(folder) / kKernelFileName;
        // Binary mode keeps the file's bytes as they are, with no newline translation.
        std::ifstream file(path, std::ios::binary);
        if (file) {
            std::ostringstream text;
            // Streaming the whole buffer into a string reads the file in one step regardless of
            // its length.
            text << file.rdbuf();
            // Only a good or end-of-file state counts as a complete read; any other state falls
            // through to the embedded text.
            if (file.good() || file.eof()) {
                std::string whole = text.str();
                // An empty file is treated like a missing one, so an accidental blank override
                // cannot replace the kernels with nothing.
                if (!whole.empty()) {
                    // The caller learns the full path of the file actually used, for example a
                    // folder joined with the kernel file name.
                    source = path.string();
                    return whole;
                }
            }
        }
    }
    // Every failure path ends here, so source is always set whichever text is returned.
    source = "embedded";
    return embeddedKernelText();
}

std::string executableFolder() {
    std::error_code error;
    // The error_code overload reports failure instead of throwing, which covers systems without
    // /proc.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    // parent_path drops the executable's own name, so a link to /opt/app/bin/prog yields
    // /opt/app/bin.
    return error ? std::string() : self.parent_path().string();
}

} // namespace sonavirex::gpu
