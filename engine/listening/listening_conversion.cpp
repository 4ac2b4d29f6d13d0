/*
 * Turns float samples into device integers through the vector kernel, which works on a private
 * copy so the caller's samples stay unchanged.
 */
#include "engine/listening/listening_conversion.h"

#include "engine/simd/vector_kernels.h"

#include <algorithm>
#include <cstring>

namespace sonavirex::engine {

bool ListeningConverter::build(int capacity) {
    release();
    if (capacity < 1 || !scratch_.allocate(size_t(capacity)) || !out_.allocate(size_t(capacity))) {
        release();
        return false;
    }
    capacity_ = capacity;
    return true;
}

void ListeningConverter::release() {
    scratch_.reset();
    out_.reset();
    capacity_ = 0;
}

const int32_t* ListeningConverter::convert(const float* samples, int n, float factor) {
    // A negative n converts nothing, and a larger one converts only the first capacity samples;
    // the caller must read only that many.
    n = std::clamp(n, 0, capacity_);
    // The kernel rewrites its input in place, hence the copy.
    std::memcpy(scratch_.data(), samples, size_t(n) * sizeof(float));
    const Asm_x64::ClampBounds bounds = Asm_x64::clampBounds(-kListeningClamp, kListeningClamp);
    const Asm_x64::Vec4f scale = Asm_x64::splat4(factor);
    Asm_x64::VectorFloatToIntAudio64(scratch_.data(), n, &bounds, &scale);
    // The kernel leaves the integers in the float array's bytes.
    std::memcpy(out_.data(), scratch_.data(), size_t(n) * sizeof(int32_t));
    return out_.data();
}

} // namespace sonavirex::engine
