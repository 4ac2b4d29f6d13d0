#include "engine/listening/listening_output.h"

#include <algorithm>
#include <cstring>

namespace sonavirex::engine {

bool ListeningOutput::build(int fftLength, const float* window) {
    release();
    if (fftLength < 4 || fftLength % 4 != 0 || !ring_.allocate(size_t(fftLength) * 3 / 2) ||
        !window_.allocate(size_t(fftLength))) {
        release();
        return false;
    }
    std::memcpy(window_.data(), window, size_t(fftLength) * sizeof(float));
    fft_length_ = fftLength;
    reset();
    return true;
}

void ListeningOutput::release() {
    ring_.reset();
    window_.reset();
    fft_length_ = read_ = write_ = 0;
}

void ListeningOutput::reset() {
    std::fill(ring_.begin(), ring_.end(), 0.0f);
    read_ = write_ = 0;
}

void ListeningOutput::addFrame(const float* frame) {
    const int n = fft_length_;
    const int half = n / 2;
    const int size = n + half;
    // The frame's two halves land at write and write + N/2 (modulo the ring);
    // the half after them held the samples output last time and is cleared
    // for the next frame.
    for (int part = 0; part < 2; ++part) {
        float* ring = ring_.data() + (write_ + part * half) % size;
        const float* in = frame + part * half;
        const float* w = window_.data() + part * half;
        for (int i = 0; i < half; ++i) {
            ring[i] += in[i] * w[i];
        }
    }
    float* stale = ring_.data() + (write_ + n) % size;
    std::fill(stale, stale + half, 0.0f);
    read_ = write_;
    write_ = (write_ + half) % size;
}

} // namespace sonavirex::engine
