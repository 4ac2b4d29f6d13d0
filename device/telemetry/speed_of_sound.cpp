/*
 * Computes the speed of sound in m/s with a fixed polynomial whose inputs come from the
 * temperature, the pressure and the relative humidity. It also decides whether a change of speed
 * is large enough to matter for the delay tables. Input that is out of range or not finite, and
 * any such result, fall back to the header's constants and do not propagate.
 */
#include "device/telemetry/speed_of_sound.h"

#include "infra/log/diagnostic_log.h"

#include <cmath>

namespace sonavirex::device {

double speedOfSound(double t, double pressure_kpa, double h) {
    // Written so that NaN fails every range test.
    if (!(t >= -50.0 && t <= 80.0) || !(h >= 0.0 && h <= 100.0)) {
        return kFallbackSpeedOfSound;
    }
    if (!(pressure_kpa >= 50.0 && pressure_kpa <= 150.0)) {
        // A bad pressure does not give the fallback speed, unlike a bad temperature or humidity;
        // the formula runs with standard pressure instead.
        pressure_kpa = kStandardPressureKpa;
    }
    const double T = t + 273.15;
    // The formula uses pascals and, for T, kelvin; t stays in Celsius for the other terms.
    const double p = pressure_kpa * 1000.0;
    const double f = 1.00062 + 3.14e-8 * p + 5.6e-7 * t * t;
    const double psv =
        std::exp(1.2378847e-5 * T * T - 1.9121316e-2 * T + 33.93711047 - 6.3431645e3 / T);
    const double xw = f * h * psv / p / 100.0;
    const double xc = 0.0004;
    constexpr double a0 = 331.5024, a1 = 0.603055, a2 = -5.28e-4, a3 = 51.471935, a4 = 0.1495874,
                     a5 = -7.82e-4, a6 = -1.82e-7, a7 = 3.73e-8, a8 = -2.93e-10, a9 = -85.20931,
                     a10 = -0.228525, a11 = 5.91e-5, a12 = 2.835149, a13 = -2.15e-13,
                     a14 = 29.179762, a15 = 4.86e-4;
    const double c = a0 + a1 * t + a2 * t * t + (a3 + a4 * t + a5 * t * t) * xw +
                     (a6 + a7 * t + a8 * t * t) * p + (a9 + a10 * t + a11 * t * t) * xc -
                     a12 * xw * xw - a13 * p * p - a14 * xc * xc - a15 * xw * p * xc;
    // A non-finite or non-positive result, for example from the exp or the divisions above, gives
    // the fallback speed.
    return std::isfinite(c) && c > 0.0 ? c : kFallbackSpeedOfSound;
}

bool speedChangeMatters(double max_distance_m, double sample_rate, double old_speed,
                        double new_speed) {
    // The tests are negated, so a zero, negative or NaN speed always counts as a change.
    if (!(old_speed > 0.0) || !(new_speed > 0.0)) {
        return true;
    }
    // The change in travel time over the largest distance, in samples. For 1 m at 48000 Hz, going
    // from 343 to 344 m/s gives about -0.41, which is under half a sample, so the result is false.
    const double delta = (max_distance_m / new_speed - max_distance_m / old_speed) * sample_rate;
    log("Delta %f(%f)\n", delta, new_speed);
    return std::fabs(delta) >= 0.5;
}

} // namespace sonavirex::device
