#pragma once

// The slow-motion steps of playback: the factor by which playback is slower
// than real time, and the label the window shows for it.

#include <span>

namespace sonavirex::app {

struct TimeScaleStep {
    double factor;
    const char* label;
};

std::span<const TimeScaleStep> timeScaleSteps();

// The step of the table whose factor is value, or -1.
int timeScaleStepOf(double factor);
// One step slower / faster, not beyond the table's ends; a factor that is not
// in the table moves to the nearest step in that direction.
double nextSlowerTimeScale(double factor);
double nextFasterTimeScale(double factor);
// The label of a factor in the table, else "".
const char* timeScaleLabel(double factor);

// The suggested scale for a project: results_per_s is what the engine must
// produce per second of record, max_results_per_s what this machine manages.
// The first factor f of the table with results / f not above the maximum;
// 1 when real time is within reach (or nothing is known of the machine).
double suggestedTimeScale(double results_per_s, double max_results_per_s);

} // namespace sonavirex::app
