/*
 * Converts meteo values between the stored units (°C, kPa, m/s) and the user's display units, and
 * formats them as texts for the status bar, the entry fields and the heater controls. Every text
 * goes through the local printf-style helper. Pressure texts pair kpaToDisplay with
 * pressureUnitName, so the number and the unit name come from the same unit code, and a code
 * outside the enum falls back to kPa in both. validateManualEntry works the other way: it turns
 * display-unit input back into stored units and replaces out-of-range values with defaults.
 */
#include "device/telemetry/meteo_units.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace sonavirex::device {
namespace {

// Used in both directions; dividing by a further 25.4 turns mmHg into inHg.
constexpr double kMmHgPerKpa = 7.50062;

std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
// Writes into a 128-byte stack buffer, so a result longer than 127 characters is cut off.
std::string format(const char* pattern, ...) {
    char text[128];
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(text, sizeof text, pattern, args);
    va_end(args);
    return text;
}

} // namespace

double celsiusToFahrenheit(double c) {
    return c * 9.0 / 5.0 + 32.0;
}

double fahrenheitToCelsius(double f) {
    return (f - 32.0) * 5.0 / 9.0;
}

double kpaToDisplay(double kpa, int unit) {
    switch (static_cast<PressureUnit>(unit)) {
    case PressureUnit::HPa:
    case PressureUnit::MBar:
        // hPa and mBar show the same number, so 101.325 kPa becomes 1013.25.
        return kpa * 10.0;
    case PressureUnit::MmHg:
        return kpa * kMmHgPerKpa;
    case PressureUnit::InHg:
        // 101.325 kPa gives about 760 mmHg, and dividing by 25.4 gives about 29.92 inHg.
        return kpa * kMmHgPerKpa / 25.4;
    default:
        return kpa;
    }
}

double displayToKpa(double value, int unit) {
    switch (static_cast<PressureUnit>(unit)) {
    case PressureUnit::HPa:
    case PressureUnit::MBar:
        return value / 10.0;
    case PressureUnit::MmHg:
        return value / kMmHgPerKpa;
    case PressureUnit::InHg:
        // Inverse of the inHg case in kpaToDisplay: 29.92 × 25.4 / 7.50062 gives about 101.32 kPa.
        return value * 25.4 / kMmHgPerKpa;
    default:
        return value;
    }
}

const char* pressureUnitName(int unit) {
    switch (static_cast<PressureUnit>(unit)) {
    case PressureUnit::HPa:
        return "hPa";
    case PressureUnit::MBar:
        return "mBar";
    case PressureUnit::MmHg:
        return "mmHg";
    case PressureUnit::InHg:
        return "inHg";
    default:
        return "kPa";
    }
}

ManualMeteo validateManualEntry(double temperature, double pressure, double humidity,
                                const MeteoUnits& units) {
    ManualMeteo m;
    // The range test works in Celsius, so 212 °F first becomes 100 °C and is then replaced by 20
    // °C.
    const double t = units.temperature == 'F' ? fahrenheitToCelsius(temperature) : temperature;
    // NaN fails both comparisons and also gets the 20 °C default.
    m.temperature_c = t >= -50.0 && t <= 80.0 ? t : 20.0;
    const double p = displayToKpa(pressure, units.pressure);
    m.pressure_kpa = p >= 50.0 && p <= 150.0 ? p : 101.325;
    // humidity == humidity is false only for NaN, which becomes 0 % instead of reaching
    // std::clamp.
    m.humidity_percent = humidity == humidity ? std::clamp(humidity, 0.0, 100.0) : 0.0;
    return m;
}

std::string speedEntryText(double speed_mps, const MeteoUnits& units) {
    // The entry text keeps two decimals in m/s but only one in ft/s.
    return units.imperial ? format("%.1fft/s", speed_mps * kFeetPerMetre)
                          : format("%.2fm/s", speed_mps);
}

std::string speedStatusText(double speed_mps, const MeteoUnits& units, bool narrow) {
    if (units.imperial) {
        const double v = speed_mps * kFeetPerMetre;
        return narrow ? format("%.0fft/s", v) : format("%.1fft/s", v);
    }
    return narrow ? format("%.0fm/s", speed_mps) : format("%.1fm/s", speed_mps);
}

std::string temperatureStatusText(double temperature_c, const MeteoUnits& units, bool narrow) {
    // The test is negated so that NaN, as well as -50 °C and below, gives an empty text.
    if (!(temperature_c > -50.0)) {
        return {};
    }
    if (units.temperature == 'F') {
        const double f = celsiusToFahrenheit(temperature_c);
        return narrow ? format("%.0f\u00b0F", f) : format("%.1f\u00b0F", f);
    }
    return narrow ? format("%.0f\u00b0C", temperature_c) : format("%.1f\u00b0C", temperature_c);
}

std::string pressureStatusText(double pressure_kpa, const MeteoUnits& units, bool narrow) {
    const double v = kpaToDisplay(pressure_kpa, units.pressure);
    const char* name = pressureUnitName(units.pressure);
    return narrow ? format("%.0f%s", v, name) : format("%.1f%s", v, name);
}

std::string humidityStatusText(double humidity_percent, bool narrow) {
    return narrow ? format("h%.0f%%", humidity_percent) : format("Rh%.0f%%", humidity_percent);
}

std::string voltageStatusText(double volts, bool narrow) {
    // Values at or below 2 V, and NaN, leave the field empty.
    if (!(volts > 2.0)) {
        return {};
    }
    return narrow ? format("%.2fV", volts) : format("%.3fV", volts);
}

std::string heaterCaption(int remaining_s) {
    if (remaining_s <= 0) {
        return "Heater";
    }
    // Splits the seconds into minutes and zero-padded seconds, so 125 s shows "Heater 2:05".
    return format("%s %i:%02i", "Heater", remaining_s / 60, remaining_s % 60);
}

std::string heaterNote(int meteo_board, const MeteoUnits& units) {
    const bool f = units.temperature == 'F';
    if (meteo_board == 1) {
        return f ? "Functional test: When the heater is turned on, the temperature of the sensor "
                   "rises by ~2.7\u00b0F !"
                 : "Functional test: When the heater is turned on, the temperature of the sensor "
                   "rises by ~1.5\u00b0C !";
    }
    if (meteo_board == 2) {
        const std::string cutoff =
            f ? format("%.0f\u00b0F", celsiusToFahrenheit(85.0)) : format("%.0f\u00b0C", 85.0);
        return "If the humidity sensor's temperature reaches " + cutoff +
               ", the heater will be switched off!";
    }
    // Any other board number has no note.
    return {};
}

} // namespace sonavirex::device
