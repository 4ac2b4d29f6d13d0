#pragma once

// Telemetry turned into physical values, the meteo sources (the array's
// sensors or the user's entries) and the speed of sound they give.
//
// Threading: decode() and every other operation run on the window thread;
// the decoded values are also guarded by a lock so that other threads may
// read them (status texts, the session description).

#include "device/telemetry/telemetry_store.h"

#include <cstdint>
#include <mutex>

namespace sonavirex::device {

struct DecodedTelemetry {
    float usb_voltage_v = 0.0f;
    float temperature_c = -273.15f; // display temperature
    float pressure_kpa = 0.0f;
    float humidity_percent = 0.0f;
    float humidity_sensor_temperature_c = -273.15f;
    bool heater_on = false;
};

// One raw block into values; pressure and humidity keep `previous` where
// their sensor is missing.
DecodedTelemetry decodeTelemetry(const RawTelemetry& raw, const DecodedTelemetry& previous);

struct MeteoValues {
    double temperature_c = 20.0;
    double pressure_kpa = 101.325;
    double humidity_percent = 50.0;
};

class Meteo {
public:
    // The user's values (settings) and the auto flag (bit 0 of the meteo flags).
    void setUserValues(const MeteoValues& values) { user_ = values; }
    const MeteoValues& userValues() const { return user_; }
    void setAuto(bool on) { auto_ = on; }
    bool autoFlag() const { return auto_; }

    // Main timer: decodes when new telemetry arrived. True when it did.
    bool decode(TelemetryStore& store);
    DecodedTelemetry decoded() const;
    uint64_t statusUpdates() const { return status_updates_; }
    bool telemetryReceived() const { return received_; }

    // What feeds the speed of sound: the user's value without telemetry or
    // with the auto flag off, else the sensor (with its fallbacks).
    double meteoTemperature() const;
    double meteoPressure() const;
    double meteoHumidity() const;

    // When real time starts: takes the sensor values that are plausible into
    // the user's values and recomputes the speed of sound. Returns whether
    // the change matters for an array of that size at that rate.
    bool autoUpdate(double max_distance_m, double sample_rate);

    double speedOfSound() const { return speed_; }
    // Recomputes from the user's values (after a manual entry).
    double recomputeSpeed();

private:
    MeteoValues user_;
    bool auto_ = true;
    double speed_ = 343.21;
    bool received_ = false;
    uint64_t status_updates_ = 0;
    RawTelemetry raw_; // last decoded raw block (window thread)

    mutable std::mutex lock_; // the decoded values
    DecodedTelemetry decoded_;
};

} // namespace sonavirex::device
