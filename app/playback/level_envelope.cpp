/*
 * Reduces a level array to one average per pixel column and rescales the columns so the largest is
 * half the given height. Bad arguments or an all-quiet result give an empty vector.
 */
#include "app/playback/level_envelope.h"

#include <algorithm>
#include <cmath>

namespace sonavirex::app {

std::vector<float> levelEnvelope(const float* levels, size_t count, float maximum, int width,
                                 int height) {
    if (levels == nullptr || count == 0 || width < kMinEnvelopeWidth || width > kMaxEnvelopeWidth ||
        height <= 0) {
        return {};
    }
    std::vector<float> columns(size_t(width), 0.0f);
    float largest = 0.0f;
    for (int x = 0; x < width; ++x) {
        // Column x covers samples [x·count/width, (x+1)·count/width). With 10 samples over 20
        // columns, column 0 covers [0, 1) and column 1 covers [0, 1) as well.
        const size_t begin = size_t(double(x) * double(count) / width);
        // At least one sample per column, so a bar wider than the record repeats samples instead
        // of leaving gaps.
        const size_t end = std::max(begin + 1, size_t(double(x + 1) * double(count) / width));
        double sum = 0.0;
        size_t used = 0;
        for (size_t i = begin; i < std::min(end, count); ++i) {
            // Non-finite and non-positive samples add nothing but still count in used, so they
            // lower the average rather than being skipped.
            if (std::isfinite(levels[i]) && levels[i] > 0.0f) {
                sum += levels[i];
            }
            ++used;
        }
        columns[size_t(x)] = used > 0 ? float(sum / double(used)) : 0.0f;
        largest = std::max(largest, columns[size_t(x)]);
    }
    // The track's stored maximum only says whether there is anything at all.
    if (!(largest >= kEnvelopeFloor) || !(maximum >= kEnvelopeFloor)) {
        return {};
    }
    // After scaling, the largest column equals height/2: a 40-pixel bar peaks at 20.
    const float scale = float(height) / 2.0f / largest;
    for (float& value : columns) {
        value *= scale;
    }
    return columns;
}

} // namespace sonavirex::app
