#pragma once

// The bodies of the CUDA kernels of the pair stage, eraser and map, written
// once for the device and the host: nvcc compiles them into the kernels of
// the library, and host code (the tests, the runtime's host emulation) runs
// them item by item. They depend on nothing but the language.
//
// Layouts: spectra split into real and imaginary planes, microphone m's bin
// k at m·N + k; the FFT buffer G·N interleaved complex values, pair-pair b
// at b·N; ccf P runs of S floats, pair p's lag d at p·S + (d − dMin);
// lookup Q rows of P 16-bit lag indices.

#if defined(__CUDACC__)
#define SX_HD __host__ __device__
#else
#define SX_HD
#endif

namespace sonavirex::cuda {

struct SxComplex {
    float x;
    float y;
};

struct SxPair {
    unsigned char first;
    unsigned char second;
};

// The record BlackHoles_CL reads: range, S, P, H, H·P, then (point,
// half-width) per hole.
enum BlackHoleField {
    kHoleRange = 0,
    kHoleRunLength = 1,
    kHolePairs = 2,
    kHoleWorkItems = 4,
    kHoleSlots = 5
};

SX_HD inline void crossSpectrum(const float* re, const float* im, int m1, int m2, int k,
                                float& outRe, float& outIm) {
    const float r1 = re[m1 + k], i1 = im[m1 + k], r2 = re[m2 + k], i2 = im[m2 + k];
    outRe = r1 * r2 + i1 * i2;
    outIm = i1 * r2 - r1 * i2;
}

// RijProcess_CL_x4A, block b, before the barrier (thread 0): the DC and
// Nyquist bins, real products only.
SX_HD inline void rijBoundary(int b, const SxPair* pairs, SxComplex* fft, const float* re,
                              const float* im, int n) {
    const SxPair pa = pairs[2 * b], pb = pairs[2 * b + 1];
    const int a1 = pa.first * n, a2 = pa.second * n, b1 = pb.first * n, b2 = pb.second * n;
    SxComplex* row = fft + (long long)b * n;
    float raRe, raIm, rbRe, rbIm;
    crossSpectrum(re, im, a1, a2, 0, raRe, raIm);
    crossSpectrum(re, im, b1, b2, 0, rbRe, rbIm);
    row[0] = SxComplex{raRe, -rbRe};
    crossSpectrum(re, im, a1, a2, n / 2, raRe, raIm);
    crossSpectrum(re, im, b1, b2, n / 2, rbRe, rbIm);
    row[n / 2] = SxComplex{raRe, -rbRe};
}

// RijProcess_CL_x4A, block b, thread t of threads, after the barrier: bins
// k = t+1, t+1+threads, ... below N/2 and their mirror images, so the row
// holds conj(RA + i·RB) over the whole period.
SX_HD inline void rijBins(int b, int t, int threads, const SxPair* pairs, SxComplex* fft,
                          const float* re, const float* im, int n) {
    const SxPair pa = pairs[2 * b], pb = pairs[2 * b + 1];
    const int a1 = pa.first * n, a2 = pa.second * n, b1 = pb.first * n, b2 = pb.second * n;
    SxComplex* row = fft + (long long)b * n;
    for (int k = t + 1; k < n / 2; k += threads) {
        float raRe, raIm, rbRe, rbIm;
        crossSpectrum(re, im, a1, a2, k, raRe, raIm);
        crossSpectrum(re, im, b1, b2, k, rbRe, rbIm);
        row[k] = SxComplex{raRe - rbIm, -(raIm + rbRe)};
        row[n - k] = SxComplex{raRe + rbIm, raIm - rbRe};
    }
}

// CrossCorrProcess_CL, pair-pair g: lag d read at ((d mod N) + N) mod N, so
// every read stays inside the row whatever the window.
SX_HD inline void crossCorrItem(int g, float* ccf, const SxComplex* fft, int dMin, int dMax, int n,
                                int s, int pairPairs) {
    if (g >= pairPairs) {
        return;
    }
    const SxComplex* row = fft + (long long)g * n;
    float* first = ccf + (long long)(2 * g) * s;
    float* second = first + s;
    const int count = dMax - dMin + 1 < s ? dMax - dMin + 1 : s;
    for (int k = 0; k < count; ++k) {
        const int lag = dMin + k;
        const int at = ((lag % n) + n) % n;
        first[k] = row[at].x;
        second[k] = -row[at].y;
    }
}

// BlackHoles_CL, work item t = hole · P + pair.
SX_HD inline void blackHoleItem(int t, float* ccf, const unsigned short* lookup, const int* info) {
    if (t >= info[kHoleWorkItems]) {
        return;
    }
    const int pairs = info[kHolePairs];
    const int h = t / pairs;
    const int p = t - h * pairs;
    const int point = info[kHoleSlots + 2 * h];
    const int w = info[kHoleSlots + 2 * h + 1];
    const int j = lookup[(long long)point * pairs + p];
    float* run = ccf + (long long)p * info[kHoleRunLength];
    if (w < 1) {
        run[j] = 0.0f;
        return;
    }
    const int lo = j - w > 0 ? j - w : 0;
    const int hi = j + w < info[kHoleRange] ? j + w : info[kHoleRange];
    for (int k = lo; k <= hi; ++k) {
        run[k] = 0.0f;
    }
}

// Beamformer_CL, point i: the sum over the pairs in pair order, the row read
// in groups of four and the pairs beyond the last group one by one.
SX_HD inline void beamformerItem(int i, const float* ccf, float* spectrum,
                                 const unsigned short* lookup, int pairs, int s, int points) {
    if (i >= points) {
        return;
    }
    const unsigned short* row = lookup + (long long)i * pairs;
    float sum = 0.0f;
    int p = 0;
    for (; p + 4 <= pairs; p += 4) {
        sum += ccf[row[p] + (long long)p * s];
        sum += ccf[row[p + 1] + (long long)(p + 1) * s];
        sum += ccf[row[p + 2] + (long long)(p + 2) * s];
        sum += ccf[row[p + 3] + (long long)(p + 3) * s];
    }
    for (; p < pairs; ++p) {
        sum += ccf[row[p] + (long long)p * s];
    }
    spectrum[i] = sum;
}

// The specialised map kernel a pair count and run length get.
enum class BeamformerVariant {
    Generic,
    P120,
    P496_M261,
    P496_M522,
    P496,
    P1128_M715,
    P1128,
    P2016
};

SX_HD inline BeamformerVariant beamformerVariant(int pairs, int s) {
    switch (pairs) {
    case 120:
        return BeamformerVariant::P120;
    case 496:
        return s == 261   ? BeamformerVariant::P496_M261
               : s == 522 ? BeamformerVariant::P496_M522
                          : BeamformerVariant::P496;
    case 1128:
        return s == 715 ? BeamformerVariant::P1128_M715 : BeamformerVariant::P1128;
    case 2016:
        return BeamformerVariant::P2016;
    default:
        return BeamformerVariant::Generic;
    }
}

} // namespace sonavirex::cuda
