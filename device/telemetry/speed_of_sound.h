#pragma once

// The speed of sound in humid air with carbon dioxide, in double precision,
// and the rule that decides whether a new value changes the delay tables.

namespace sonavirex::device {

inline constexpr double kFallbackSpeedOfSound = 343.21; // m/s, outside the formula's range
inline constexpr double kStandardPressureKpa = 101.325;

// temperature in °C, pressure in kPa, relative humidity in %. A temperature
// outside -50..80 °C or a humidity outside 0..100 % gives 343.21 m/s; a
// pressure outside 50..150 kPa counts as 101.325 kPa; a result that is not
// a finite number is refused (343.21 m/s).
double speedOfSound(double temperature_c, double pressure_kpa, double humidity_percent);

// True when, across the array's largest microphone distance, the delay
// changes by half a sample or more (logged as "Delta %f(%f)").
bool speedChangeMatters(double max_distance_m, double sample_rate, double old_speed,
                        double new_speed);

} // namespace sonavirex::device
