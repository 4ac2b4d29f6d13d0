/*
 * Picks the first start's engine settings by measuring and stepping down until the measured
 * real-time ratio reaches kWantedRealTimeRatio. Each round halves overlapDivisor while it is above
 * 1. Only once it is 1 does the round replace the grid with the table's next smaller grid of the
 * same aspect. Every change costs one more measure call. The loop ends when the target is met or
 * nothing can step further, and the choice keeps the last settings, their ratio, the step count
 * and a one-line report.
 */
#include "app/setup/first_start.h"

#include "array/settings/settings_tables.h"

#include <cmath>
#include <cstdio>

namespace sonavirex::app {
namespace {

// The next smaller grid of the same shape in the table, or false.
bool smallerGrid(array::GridSize& grid) {
    // Width over height; 416x234, for example, gives about 1.778.
    const double shape = double(grid.width) / grid.height;
    const array::GridSize* best = nullptr;
    for (const array::GridSize& candidate : array::gridSizes()) {
        const bool same_shape =
            std::fabs(double(candidate.width) / candidate.height - shape) < 0.01;
        // Among the same-shape grids narrower than the current one, the widest wins, which is the
        // next step down.
        if (same_shape && candidate.width < grid.width &&
            (best == nullptr || candidate.width > best->width)) {
            best = &candidate;
        }
    }
    if (best == nullptr) {
        return false;
    }
    grid = *best;
    return true;
}

} // namespace

FirstStartChoice
chooseFirstStartSettings(const engine::EngineSettings& start,
                         const std::function<double(const engine::EngineSettings&)>& measure) {
    FirstStartChoice choice;
    choice.settings = start;
    const double first = measure(start);
    choice.ratio = first;
    // A failed measurement (0 or less) is also below the target, so the loop keeps stepping down
    // until nothing is left. An overlap divisor of 4 goes to 2, then 1, then the grid shrinks.
    while (choice.ratio < kWantedRealTimeRatio) {
        engine::EngineSettings next = choice.settings;
        if (next.overlapDivisor > 1) {
            next.overlapDivisor /= 2;
        } else if (!smallerGrid(next.grid)) {
            // The settings stay at the last ones measured, and the ratio may still be below the
            // target.
            break; // nothing left to give
        }
        choice.settings = next;
        choice.ratio = measure(next);
        ++choice.steps;
    }
    char text[256];
    // snprintf cuts the report at 255 characters.
    if (choice.steps == 0) {
        std::snprintf(text, sizeof text,
                      "First start: the defaults keep real time (grid %ix%i, overlap 1/%i, "
                      "real-time ratio %.2f)",
                      start.grid.width, start.grid.height, start.overlapDivisor, first);
    } else {
        std::snprintf(text, sizeof text,
                      "First start: grid %ix%i, overlap 1/%i chosen: the defaults (grid %ix%i, "
                      "overlap 1/%i) measured a real-time ratio of %.2f, below %.1f; now %.2f",
                      choice.settings.grid.width, choice.settings.grid.height,
                      choice.settings.overlapDivisor, start.grid.width, start.grid.height,
                      start.overlapDivisor, first, kWantedRealTimeRatio, choice.ratio);
    }
    choice.report = text;
    return choice;
}

} // namespace sonavirex::app
