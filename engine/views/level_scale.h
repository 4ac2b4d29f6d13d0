#pragma once

// The sound level's frequency and time weightings, their names as the menus
// and readouts show them, and the readout text.

#include <string>

namespace sonavirex::engine {

// Stored as "Settings"/"Weighting": 0 Z (none), 1 A, 2 C.
enum class LevelWeighting { Z = 0, A = 1, C = 2 };
enum class TimeWeighting { Slow, Fast, Impulse };

inline constexpr double kSlowSeconds = 3.0;
inline constexpr double kFastSeconds = 0.5;
inline constexpr double kImpulseSeconds = 0.125;

// An out-of-range stored value reads as Z.
LevelWeighting levelWeightingFromIndex(int index);
// A stored τ counts as Slow above 1.75 s, as Fast above 0.3125 s, else as Impulse.
TimeWeighting classifyTimeWeighting(double tau_s);
double timeWeightingSeconds(TimeWeighting weighting);

const char* levelUnitText(LevelWeighting weighting);      // "dB(Z)", "dB(A)", "dB(C)"
const char* timeWeightingLetter(TimeWeighting weighting); // "S", "F", "I"

// "%.1f%s[%s]"; empty when the level is not positive (none yet).
std::string levelText(double level_db, LevelWeighting weighting, TimeWeighting time);

// The standard's A and C weightings as power factors, 0 dB at 1 kHz (Z: 1).
double weightingPowerGain(LevelWeighting weighting, double frequency_hz);

} // namespace sonavirex::engine
