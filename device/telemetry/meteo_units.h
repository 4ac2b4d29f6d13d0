#pragma once

// Units of the meteo values and their display texts: temperature in °C or
// °F, pressure in hPa, kPa, mBar, mmHg or inHg, distances and speeds in
// metric or imperial units, the manual entry rules and the heater texts.

#include <string>

namespace sonavirex::device {

enum class PressureUnit : int { HPa = 1, KPa = 2, MBar = 3, MmHg = 4, InHg = 5 };

struct MeteoUnits {
    char temperature = 'C'; // 'C' or 'F'
    int pressure = 2;       // PressureUnit; other values show kPa
    bool imperial = false;  // [ft], [ft/s]
};

double celsiusToFahrenheit(double c);
double fahrenheitToCelsius(double f);
double kpaToDisplay(double kpa, int unit);
double displayToKpa(double value, int unit);
const char* pressureUnitName(int unit);
inline constexpr double kFeetPerMetre = 3.28084;

// A manual entry, in the display units, made valid: a temperature outside
// -50..80 °C becomes 20 °C, a pressure outside 50..150 kPa 101.325 kPa, the
// humidity is limited to 0..100 %. Numbers that are not numbers count as
// out of range.
struct ManualMeteo {
    double temperature_c = 20.0;
    double pressure_kpa = 101.325;
    double humidity_percent = 0.0;
};
ManualMeteo validateManualEntry(double temperature, double pressure, double humidity,
                                const MeteoUnits& units);

// "%.2fm/s" or "%.1fft/s".
std::string speedEntryText(double speed_mps, const MeteoUnits& units);

// Status-bar values; `narrow` picks the shorter form. Empty where the
// value is not shown (temperature not above -50 °C, voltage not above 2 V).
std::string speedStatusText(double speed_mps, const MeteoUnits& units, bool narrow);
std::string temperatureStatusText(double temperature_c, const MeteoUnits& units, bool narrow);
std::string pressureStatusText(double pressure_kpa, const MeteoUnits& units, bool narrow);
std::string humidityStatusText(double humidity_percent, bool narrow);
std::string voltageStatusText(double volts, bool narrow);

// Heater button: "Heater" or "Heater m:ss" while it runs.
std::string heaterCaption(int remaining_s);
// The setup dialog's note for the meteo board (1: MS8706, 2: MS5607 +
// HDC2080; empty otherwise).
std::string heaterNote(int meteo_board, const MeteoUnits& units);

} // namespace sonavirex::device
