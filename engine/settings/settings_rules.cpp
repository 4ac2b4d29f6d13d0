/*
 * Each rule maps a stored value to a valid one by table lookup, clamping or a fallback constant.
 */
#include "engine/settings/settings_rules.h"

#include <algorithm>
#include <cmath>

namespace sonavirex::engine {
namespace {

bool contains(std::span<const int> table, int value) {
    return std::find(table.begin(), table.end(), value) != table.end();
}

bool isPowerOfTwo(int value) {
    return value > 0 && (value & (value - 1)) == 0;
}

} // namespace

int validateSampleRate(int rate_hz, bool family64) {
    if (family64) {
        // The 64-channel family always runs at the default rate, whatever is stored.
        return kDefaultSampleRate;
    }
    return contains(array::sampleRates(), rate_hz) ? rate_hz : kDefaultSampleRate;
}

int validateFrameSize(int frameSize) {
    return contains(array::frameSizes(), frameSize) ? frameSize : kDefaultFrameSize;
}

int validateOverlapDivisor(int overlapDivisor) {
    return contains(array::overlapDivisors(), overlapDivisor) ? overlapDivisor
                                                              : kDefaultOverlapDivisor;
}

int baseDistanceIndex(float distance_m) {
    const std::span<const float> table = array::baseDistances();
    // NaN fails every comparison below, so it is sent to the first entry explicitly.
    if (std::isnan(distance_m)) {
        return 0;
    }
    // Values at or above the last entry, +infinity included, take the last entry without
    // searching.
    if (distance_m >= table.back()) {
        return static_cast<int>(table.size()) - 1;
    }
    // Minus infinity gives an infinite difference for every entry, so nothing beats entry 0.
    int best = 0;
    double bestDifference = std::fabs(double(distance_m) - double(table[0]));
    for (size_t i = 1; i < table.size(); ++i) {
        const double difference = std::fabs(double(distance_m) - double(table[i]));
        if (difference < bestDifference) { // strict: the earlier entry wins a tie
            best = static_cast<int>(i);
            bestDifference = difference;
        }
    }
    return best;
}

float snapBaseDistance(float distance_m) {
    return array::baseDistances()[static_cast<size_t>(baseDistanceIndex(distance_m))];
}

int hiResForFrameSize(int factor, int frameSize) {
    // The product is taken in long long so a large factor cannot overflow. Example: factor 8 with
    // FRS 4096 gives 32768 > 8192, so the result is 2. A frame size above 8192 gives 0, which is
    // raised to 1.
    if (frameSize > 0 && static_cast<long long>(factor) * frameSize > kMaxHiResTimesFrameSize) {
        return std::max(1, kMaxHiResTimesFrameSize / frameSize);
    }
    return factor;
}

int validateHiResFactor(int factor, int frameSize) {
    int valid = factor;
    // Example: 6 or 0 become 1, while 16 passes this test and is capped to 8 below.
    if (valid < 1 || (valid > 1 && !isPowerOfTwo(valid))) {
        valid = kDefaultHiResFactor;
    }
    valid = std::min(valid, kMaxHiResFactor);
    return hiResForFrameSize(valid, frameSize);
}

array::GridSize validateGrid(int width, int height) {
    const std::span<const array::GridSize> table = array::gridSizes();
    for (const array::GridSize& size : table) {
        if (size.width == width && size.height == height) {
            return size;
        }
    }
    // With no exact pair, the first table entry that shares the default width or height is used.
    for (const array::GridSize& size : table) {
        if (size.width == kDefaultGrid.width || size.height == kDefaultGrid.height) {
            return size;
        }
    }
    return kDefaultGrid;
}

Weighting validateWeighting(int weighting) {
    switch (weighting) {
    case 1:
        return Weighting::A;
    case 2:
        return Weighting::C;
    default:
        return Weighting::None;
    }
}

int validateMaxThreads(int maxThreads) {
    // Negative values become 0 (automatic), and anything above 64 becomes 64.
    return std::clamp(maxThreads, 0, kMaxWorkerThreads);
}

int workerThreadCount(int maxThreads, int processorCount) {
    const int wanted = maxThreads > 0 ? maxThreads : processorCount;
    // A processor count of 0 still gives one worker.
    return std::clamp(wanted, 1, kMaxWorkerThreads);
}

} // namespace sonavirex::engine
