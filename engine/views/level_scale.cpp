/*
 * Maps stored settings to the meter's frequency and time weightings, turns them into the unit and
 * letter text of the level readout, and gives the A and C weighting curves as power factors
 * normalised to 1 kHz.
 */
#include "engine/views/level_scale.h"

#include "engine/correlation/frequency_weighting.h"

#include <cmath>
#include <cstdio>

namespace sonavirex::engine {

// Index 1 is A and 2 is C; 0, negatives and anything above 2 fall through to Z.
LevelWeighting levelWeightingFromIndex(int index) {
    return index == 1 ? LevelWeighting::A : index == 2 ? LevelWeighting::C : LevelWeighting::Z;
}

// A value on a boundary falls to the faster class: 1.75 is Fast and 0.3125 is Impulse, while the
// stored constants 3.0 and 0.5 read Slow and Fast.
TimeWeighting classifyTimeWeighting(double tau_s) {
    if (tau_s > 1.75) {
        return TimeWeighting::Slow;
    }
    return tau_s > 0.3125 ? TimeWeighting::Fast : TimeWeighting::Impulse;
}

// An enum value outside the cases also reaches the Impulse return after the switch.
double timeWeightingSeconds(TimeWeighting weighting) {
    switch (weighting) {
    case TimeWeighting::Slow:
        return kSlowSeconds;
    case TimeWeighting::Fast:
        return kFastSeconds;
    case TimeWeighting::Impulse:
        break;
    }
    return kImpulseSeconds;
}

const char* levelUnitText(LevelWeighting weighting) {
    switch (weighting) {
    case LevelWeighting::A:
        return "dB(A)";
    case LevelWeighting::C:
        return "dB(C)";
    case LevelWeighting::Z:
        break;
    }
    return "dB(Z)";
}

const char* timeWeightingLetter(TimeWeighting weighting) {
    switch (weighting) {
    case TimeWeighting::Slow:
        return "S";
    case TimeWeighting::Fast:
        return "F";
    case TimeWeighting::Impulse:
        break;
    }
    return "I";
}

std::string levelText(double level_db, LevelWeighting weighting, TimeWeighting time) {
    // The negated comparison also rejects NaN, and zero, which levelDb gives for silence, yields
    // an empty text; 72.34 with A and Fast gives "72.3dB(A)[F]".
    if (!(level_db > 0.0) || !std::isfinite(level_db)) {
        return {};
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.1f%s[%s]", level_db, levelUnitText(weighting),
                  timeWeightingLetter(time));
    return text;
}

double weightingPowerGain(LevelWeighting weighting, double frequency_hz) {
    if (weighting == LevelWeighting::Z) {
        return 1.0;
    }
    // The curves' own values are amplitude factors that are not 1 at 1 kHz.
    const bool a = weighting == LevelWeighting::A;
    // These are computed once, on the first call; the squared ratio is exactly 1 at 1 kHz for both
    // curves.
    static const double a_at_1k = aWeight(1000.0);
    static const double c_at_1k = cWeight(1000.0);
    const double gain = a ? aWeight(frequency_hz) / a_at_1k : cWeight(frequency_hz) / c_at_1k;
    return gain * gain;
}

} // namespace sonavirex::engine
