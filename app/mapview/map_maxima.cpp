/*
 * Finds the local peaks of a row-major float map and places virtual microphones on the strongest
 * of them. isMaximum judges one point against its eight neighbours, and strongestMapMaxima scans
 * every point with it, orders the peaks strongest first and trims the list.
 * placeVirtualMicsOnMaxima asks the targets for the peak points, clears the existing microphones
 * and adds new ones until an id or an add fails.
 */
#include "app/mapview/map_maxima.h"

#include <algorithm>

namespace sonavirex::app {

namespace {

bool isMaximum(const float* values, int width, int height, int column, int row) {
    const float v = values[size_t(row) * size_t(width) + size_t(column)];
    bool above_one = false;
    // Neighbours beyond the map's edges are skipped, so a corner is judged on its three neighbours
    // only.
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            const int c = column + dx;
            const int r = row + dy;
            if ((dx == 0 && dy == 0) || c < 0 || r < 0 || c >= width || r >= height) {
                continue;
            }
            const float n = values[size_t(r) * size_t(width) + size_t(c)];
            // A neighbour earlier in row order must be strictly lower, so a
            // plateau gives one maximum, its first point.
            const bool earlier = dy < 0 || (dy == 0 && dx < 0);
            // A NaN neighbour also disqualifies the point. Example plateau: two 5s side by side
            // amid lower values; the left one passes because its equal neighbour comes later, and
            // the right one fails on the earlier equal.
            if (n > v || (earlier && n == v) || !(n == n)) {
                return false;
            }
            above_one = above_one || n < v;
        }
    }
    // Requiring one strictly lower neighbour keeps a flat map, or a point surrounded only by
    // equals, from counting.
    return above_one;
}

} // namespace

std::vector<MapMaximum> strongestMapMaxima(const float* values, int width, int height,
                                           size_t count) {
    std::vector<MapMaximum> maxima;
    if (values == nullptr || width <= 0 || height <= 0 || count == 0) {
        return maxima;
    }
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            const float v = values[size_t(row) * size_t(width) + size_t(column)];
            // The v == v test drops NaN centres before the neighbour scan.
            if (v == v && isMaximum(values, width, height, column, row)) {
                maxima.push_back({column, row, v});
            }
        }
    }
    // Stable sorting keeps equal values in the row-major scan order they were found in.
    std::stable_sort(maxima.begin(), maxima.end(),
                     [](const MapMaximum& a, const MapMaximum& b) { return a.value > b.value; });
    if (maxima.size() > count) {
        maxima.resize(count);
    }
    return maxima;
}

int placeVirtualMicsOnMaxima(EngineMapTargets& targets) {
    // The points are read before the delete, so they come from the map as it stood.
    const std::vector<PlacedMic> points = targets.strongestMaximaPoints(kMaximaMicLimit);
    targets.deleteAllVirtualMics();
    int placed = 0;
    for (const PlacedMic& point : points) {
        const int32_t id = targets.nextFreeVirtualMicId();
        if (id < 0 || !targets.addVirtualMic(id, point.x_m, point.y_m)) {
            break;
        }
        ++placed;
    }
    return placed;
}

} // namespace sonavirex::app
