/*
 * Holds the slow-motion steps in one table sorted by rising factor, and answers lookups,
 * neighbours, labels and a suggested factor by scanning it. Every function depends on that
 * ascending order.
 */
#include "app/playback/time_scale_table.h"

#include <array>
#include <cmath>

namespace sonavirex::app {
namespace {

constexpr std::array<TimeScaleStep, 21> kSteps{{
    {1, "x 1.0*"},      {2, "x 1/2"},       {4, "x 1/4"},       {8, "x 1/8"},
    {16, "x 1/16"},     {32, "x 1/32"},     {50, "x 1/50"},     {60, "x 1/60"},
    {64, "x 1/64"},     {100, "x 1/100"},   {120, "x 1/120"},   {128, "x 1/128"},
    {150, "x 1/150"},   {200, "x 1/200"},   {250, "x 1/250"},   {500, "x 1/500"},
    {750, "x 1/750"},   {1000, "x 1/1000"}, {1500, "x 1/1500"}, {3000, "x 1/3000"},
    {4000, "x 1/4000"},
}};

} // namespace

std::span<const TimeScaleStep> timeScaleSteps() {
    return kSteps;
}

int timeScaleStepOf(double factor) {
    for (size_t i = 0; i < kSteps.size(); ++i) {
        // Factors are compared with a 1e-9 tolerance rather than exact equality.
        if (std::fabs(kSteps[i].factor - factor) < 1e-9) {
            return int(i);
        }
    }
    return -1;
}

double nextSlowerTimeScale(double factor) {
    for (const TimeScaleStep& step : kSteps) {
        // Picks the first factor strictly above the given one: 55 gives 60, and 4000 or more falls
        // through to the last step, 4000.
        if (step.factor > factor + 1e-9) {
            return step.factor;
        }
    }
    return kSteps.back().factor;
}

double nextFasterTimeScale(double factor) {
    // Scans backward for the largest factor strictly below the given one: 55 gives 50, and 1 or
    // less falls through to the first step, 1.
    for (size_t i = kSteps.size(); i-- > 0;) {
        if (kSteps[i].factor < factor - 1e-9) {
            return kSteps[i].factor;
        }
    }
    return kSteps.front().factor;
}

const char* timeScaleLabel(double factor) {
    const int step = timeScaleStepOf(factor);
    return step < 0 ? "" : kSteps[size_t(step)].label;
}

double suggestedTimeScale(double results_per_s, double max_results_per_s) {
    // The comparisons are negated so that a NaN or a non-positive maximum also yields 1.0.
    if (!(max_results_per_s > 0.0) || !(results_per_s > max_results_per_s)) {
        return 1.0;
    }
    for (const TimeScaleStep& step : kSteps) {
        // For example, with 240 results per second against a maximum of 100: 240/1 and 240/2 are
        // too high, while 240/4 = 60 fits, so the result is 4.
        if (results_per_s / step.factor <= max_results_per_s) {
            return step.factor;
        }
    }
    return kSteps.back().factor;
}

} // namespace sonavirex::app
