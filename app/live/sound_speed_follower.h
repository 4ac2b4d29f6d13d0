#pragma once

// The speed of sound the engine's delay tables use, following the array's
// meteo values (with the auto flag on) or the user's (off): each new
// telemetry block is decoded, and a speed that moves the delays across the
// array by half a sample or more is handed on; smaller changes are not worth
// new tables. Owner thread.

#include "device/telemetry/meteo.h"
#include "device/telemetry/meteo_units.h"

#include <optional>
#include <string>

namespace sonavirex::app {

class SoundSpeedFollower {
public:
    // max_distance_m: the array's largest microphone distance; engine_speed:
    // the speed the engine was built with.
    SoundSpeedFollower(double max_distance_m, double sample_rate, double engine_speed);

    device::Meteo& meteo() { return meteo_; }
    const device::Meteo& meteo() const { return meteo_; }

    // Decodes the telemetry that arrived since the last call. The speed the
    // engine should take now, or nullopt when it keeps its own.
    std::optional<double> update(device::TelemetryStore& store);

    // After a manual entry or a change of the auto flag: the same decision
    // on the values in effect.
    std::optional<double> reconsider();

    // Whether these values would move the delays across the array by half
    // a sample or more against the engine's speed (the "Delta" is logged);
    // nothing changes.
    bool wouldMatter(const device::MeteoValues& values) const;

    double engineSpeed() const { return engine_speed_; }

    // "21.5°C 101.33kPa 45% 344.12m/s" in the chosen units; empty before
    // the first telemetry with the auto flag on.
    std::string statusText(const device::MeteoUnits& units) const;

private:
    double max_distance_m_;
    double sample_rate_;
    double engine_speed_;
    device::Meteo meteo_;
};

} // namespace sonavirex::app
