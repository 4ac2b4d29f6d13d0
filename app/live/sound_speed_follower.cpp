/*
 * Keeps the speed the engine runs with and decides when the meteo values justify a new one.
 * update() decodes telemetry and, only when something was decoded, calls reconsider().
 * reconsider() computes a speed from the temperature, pressure and humidity in effect and adopts
 * it only when speedChangeMatters allows. wouldMatter() applies the same test without adopting.
 * statusText() formats the values and the adopted speed.
 */
#include "app/live/sound_speed_follower.h"

#include "app/session/format_text.h"
#include "device/telemetry/speed_of_sound.h"

namespace sonavirex::app {

SoundSpeedFollower::SoundSpeedFollower(double max_distance_m, double sample_rate,
                                       double engine_speed)
    : max_distance_m_(max_distance_m), sample_rate_(sample_rate), engine_speed_(engine_speed) {}

std::optional<double> SoundSpeedFollower::update(device::TelemetryStore& store) {
    // Nothing decoded means no new values, so the engine keeps its speed.
    if (!meteo_.decode(store)) {
        return std::nullopt;
    }
    return reconsider();
}

std::optional<double> SoundSpeedFollower::reconsider() {
    const double speed = device::speedOfSound(meteo_.meteoTemperature(), meteo_.meteoPressure(),
                                              meteo_.meteoHumidity());
    // The comparison is against the last adopted speed, so small steps that each fall short still
    // add up until their total crosses the threshold.
    if (!device::speedChangeMatters(max_distance_m_, sample_rate_, engine_speed_, speed)) {
        return std::nullopt;
    }
    engine_speed_ = speed;
    return speed;
}

bool SoundSpeedFollower::wouldMatter(const device::MeteoValues& values) const {
    const double speed =
        device::speedOfSound(values.temperature_c, values.pressure_kpa, values.humidity_percent);
    return device::speedChangeMatters(max_distance_m_, sample_rate_, engine_speed_, speed);
}

std::string SoundSpeedFollower::statusText(const device::MeteoUnits& units) const {
    // With the auto flag on, the text stays empty until the first telemetry arrives.
    if (meteo_.autoFlag() && !meteo_.telemetryReceived()) {
        return {};
    }
    const double t = meteo_.meteoTemperature();
    // Only 'F' converts; any other unit letter shows Celsius.
    const double shown_t = units.temperature == 'F' ? device::celsiusToFahrenheit(t) : t;
    return formatText("%.1f\xC2\xB0%c %.2f%s %.0f%% %s", shown_t,
                      units.temperature == 'F' ? 'F' : 'C',
                      device::kpaToDisplay(meteo_.meteoPressure(), units.pressure),
                      device::pressureUnitName(units.pressure), meteo_.meteoHumidity(),
                      device::speedEntryText(engine_speed_, units).c_str());
}

} // namespace sonavirex::app
