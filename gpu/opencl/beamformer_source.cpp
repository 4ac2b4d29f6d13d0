/*
 * Builds the OpenCL C text of the Beamformer_CL kernel, with the point count, pair count and run
 * length written in as literals. The token nPairs is left in the text; buildProgram replaces it
 * later. Each work item sums one ccf value per pair, at the row offset its lookup entry gives,
 * into one spectrum point.
 */
#include "gpu/opencl/beamformer_source.h"

#include <cstdio>

namespace sonavirex::gpu {
namespace {

// Most lines end in "\r\n". The loop form's header and braces pass "\n" instead.
void line(std::string& text, const char* piece, const char* end = "\r\n") {
    text += piece;
    text += end;
}

} // namespace

std::string beamformerSource(int points, int pairs, int runLength, bool vectorForm) {
    // For example, 28 pairs give an empty string in the vector form, because 28 % 8 is 4. The loop
    // form accepts any count.
    if (vectorForm && pairs % 8 != 0) {
        return {};
    }
    std::string text;
    char buffer[128];
    line(text, "__kernel void Beamformer_CL(__global const float *ccf, __global float *spectrum, "
               "__global const ushort *lookup)");
    line(text, "{");
    line(text, "int iP = get_global_id(0);");
    std::snprintf(buffer, sizeof buffer, "   if (iP >= %i) return;", points);
    line(text, buffer);
    if (vectorForm) {
        line(text, "   __global ushort8 *LO = (__global ushort8 *)&lookup[iP * nPairs];");
        line(text, "   ushort8 iA;");
        line(text, "   float sum = 0;");
        // The vector form unrolls every pair. For each group of eight it loads one ushort8 of
        // lookup indices and adds eight ccf reads, each offset by the pair number times runLength.
        for (int g = 0; g < pairs; g += 8) {
            line(text, "   iA = *LO++;");
            for (int j = 0; j < 8; ++j) {
                // For example, with runLength 64 and g = 8, j = 1 gives an offset of 9 · 64 = 576,
                // which writes "ccf[iA.s1+576] + ". The last term of the group closes the sum with
                // ";".
                const long long offset = (long long)(g + j) * runLength;
                if (j == 0) {
                    std::snprintf(buffer, sizeof buffer, "sum += ccf[iA.s0+%lli] + ", offset);
                } else if (j < 7) {
                    std::snprintf(buffer, sizeof buffer, "       ccf[iA.s%i+%lli] + ", j, offset);
                } else {
                    std::snprintf(buffer, sizeof buffer, "       ccf[iA.s7+%lli];  ", offset);
                }
                line(text, buffer);
            }
        }
    } else {
        line(text, "   __global ushort *LO = (__global ushort *)&lookup[iP * nPairs];");
        line(text, "   ushort iA;");
        line(text, "   float sum = 0;");
        line(text, "   int i_P = 0;");
        std::snprintf(buffer, sizeof buffer, "for (i_P = 0; i_P < %i; i_P++)", pairs);
        line(text, buffer, "\n");
        line(text, "   {", "\n");
        line(text, "   iA = *LO++;");
        std::snprintf(buffer, sizeof buffer, "   sum += ccf[iA+i_P*%i];", runLength);
        line(text, buffer);
        line(text, "   }", "\n");
    }
    line(text, "   spectrum[iP] = sum;");
    line(text, "}");
    return text;
}

} // namespace sonavirex::gpu
