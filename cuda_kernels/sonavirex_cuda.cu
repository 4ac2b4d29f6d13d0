// The CUDA kernel library: the kernels of the pair stage, eraser and map and
// one launcher each. The program owns every device buffer, copy, FFT and
// synchronisation; it loads this library at run time and calls the
// launchers with device addresses it allocated. Nothing is kept between
// calls. Only the launchers and the Optimus hint are exported.

#include "cuda_kernels/kernel_bodies.h"

#include <cuda_runtime.h>

#define SX_EXPORT extern "C" __attribute__((visibility("default")))

using namespace sonavirex::cuda;

namespace {

__global__ void RijProcess_CL_x4A(const SxPair* pairs, SxComplex* fft, const float* __restrict__ re,
                                  const float* __restrict__ im, int n) {
    const int b = blockIdx.x;
    if (threadIdx.x == 0) {
        rijBoundary(b, pairs, fft, re, im, n);
    }
    __syncthreads();
    rijBins(b, threadIdx.x, blockDim.x, pairs, fft, re, im, n);
}

__global__ void CrossCorrProcess_CL(float* ccf, const SxComplex* fft, int dMin, int dMax, int n,
                                    int s, int pairPairs) {
    crossCorrItem(blockIdx.x * blockDim.x + threadIdx.x, ccf, fft, dMin, dMax, n, s, pairPairs);
}

__global__ void BlackHoles_CL(float* ccf, const unsigned short* lookup, const int* info) {
    __syncthreads();
    blackHoleItem(blockIdx.x * blockDim.x + threadIdx.x, ccf, lookup, info);
}

// P and S as compile-time constants where they are not 0.
template <int P, int S>
__global__ void Beamformer_T(const float* __restrict__ ccf, float* spectrum,
                             const unsigned short* __restrict__ lookup, int pairs, int s,
                             int points) {
    beamformerItem(blockIdx.x * blockDim.x + threadIdx.x, ccf, spectrum, lookup, P ? P : pairs,
                   S ? S : s, points);
}

template <typename T> T* device(unsigned long long address) {
    return reinterpret_cast<T*>(address);
}

} // namespace

SX_EXPORT int NvOptimusEnablementCuda = 1;

SX_EXPORT int Exp_RijProcess_CL(int gridX, int blockX, unsigned long long pairs,
                                unsigned long long fft, unsigned long long re,
                                unsigned long long im, int n) {
    RijProcess_CL_x4A<<<gridX, blockX>>>(device<const SxPair>(pairs), device<SxComplex>(fft),
                                         device<const float>(re), device<const float>(im), n);
    return int(cudaGetLastError());
}

SX_EXPORT int Exp_CrossCorrProcess_CL(int gridX, int blockX, unsigned long long ccf,
                                      unsigned long long fft, int dMin, int dMax, int n, int s,
                                      int pairPairs) {
    CrossCorrProcess_CL<<<gridX, blockX>>>(device<float>(ccf), device<const SxComplex>(fft), dMin,
                                           dMax, n, s, pairPairs);
    return int(cudaGetLastError());
}

SX_EXPORT int Exp_BlackHoles_CL(int gridX, int blockX, unsigned long long ccf,
                                unsigned long long lookup, unsigned long long info) {
    BlackHoles_CL<<<gridX, blockX>>>(device<float>(ccf), device<const unsigned short>(lookup),
                                     device<const int>(info));
    return int(cudaGetLastError());
}

SX_EXPORT int Exp_Beamformer_CL(int gridX, int blockX, unsigned long long ccf,
                                unsigned long long spectrum, unsigned long long lookup, int pairs,
                                int s, int points) {
    const float* c = device<const float>(ccf);
    float* map = device<float>(spectrum);
    const unsigned short* l = device<const unsigned short>(lookup);
    switch (beamformerVariant(pairs, s)) {
    case BeamformerVariant::P120:
        Beamformer_T<120, 0><<<gridX, blockX>>>(c, map, l, pairs, s, points);
        break;
    case BeamformerVariant::P496_M261:
        Beamformer_T<496, 261><<<gridX, blockX>>>(c, map, l, pairs, s, points);
        break;
    case BeamformerVariant::P496_M522:
        Beamformer_T<496, 522><<<gridX, blockX>>>(c, map, l, pairs, s, points);
        break;
    case BeamformerVariant::P496:
        Beamformer_T<496, 0><<<gridX, blockX>>>(c, map, l, pairs, s, points);
        break;
    case BeamformerVariant::P1128_M715:
        Beamformer_T<1128, 715><<<gridX, blockX>>>(c, map, l, pairs, s, points);
        break;
    case BeamformerVariant::P1128:
        Beamformer_T<1128, 0><<<gridX, blockX>>>(c, map, l, pairs, s, points);
        break;
    case BeamformerVariant::P2016:
        Beamformer_T<2016, 0><<<gridX, blockX>>>(c, map, l, pairs, s, points);
        break;
    default:
        Beamformer_T<0, 0><<<gridX, blockX>>>(c, map, l, pairs, s, points);
        break;
    }
    return int(cudaGetLastError());
}

SX_EXPORT int Exp_GetKernelInfo(int kernelId, int* blockSize, int* minGridSize, int n,
                                int* gridSize) {
    cudaError_t status = cudaSuccess;
    switch (kernelId) {
    case 1:
        status = cudaOccupancyMaxPotentialBlockSize(minGridSize, blockSize, RijProcess_CL_x4A, 0, n);
        break;
    case 2:
        status =
            cudaOccupancyMaxPotentialBlockSize(minGridSize, blockSize, CrossCorrProcess_CL, 0, n);
        break;
    case 3:
        status =
            cudaOccupancyMaxPotentialBlockSize(minGridSize, blockSize, Beamformer_T<0, 0>, 0, n);
        break;
    default:
        return 999;
    }
    if (status == cudaSuccess && *blockSize > 0) {
        *gridSize = (n + *blockSize - 1) / *blockSize;
    }
    return int(status);
}
