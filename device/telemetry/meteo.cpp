/*
 * Turns raw telemetry blocks into physical values and picks the meteo inputs for the speed of
 * sound. decode() takes a block from the TelemetryStore only when it is new, keeps the raw copy
 * for the getters and folds it into the locked decoded values, which keep their previous values
 * where a sensor is missing. The getters prefer the raw sensor reading, then the decoded fallback,
 * and give the user's value before any telemetry or with auto off; autoUpdate() copies the
 * plausible ones into the user's values and recomputes the speed.
 */
#include "device/telemetry/meteo.h"

#include "device/protocol/protocol_constants.h"
#include "device/telemetry/speed_of_sound.h"

namespace sonavirex::device {

DecodedTelemetry decodeTelemetry(const RawTelemetry& raw, const DecodedTelemetry& previous) {
    const TelemetryBlock& t = raw.block;
    DecodedTelemetry d = previous;
    // The raw count is scaled by 3.263/65536 and doubled: 32768 gives 3.263 V.
    d.usb_voltage_v = static_cast<float>(t.usb_voltage_raw * 3.263 / 65536.0 * 2.0);
    // The source order is MS5607, then HDC2080, then the board sensor; unlike pressure and
    // humidity, this value is always rewritten.
    if (t.ms5607_temperature != kNoSensor) {
        d.temperature_c = static_cast<float>(t.ms5607_temperature / 100.0);
    } else if (t.hdc2080_temperature != kNoSensor) {
        d.temperature_c = static_cast<float>(t.hdc2080_temperature / 100.0);
    } else {
        // The analogue board sensor: a rough estimate, better than nothing.
        d.temperature_c = static_cast<float>(
            ((t.board_temperature_raw * 11.0 / 10.0 / 65536.0 * 3.2617) - 2.7315) * 100.0 - 1.3);
    }
    if (t.ms5607_pressure != kNoSensor) {
        d.pressure_kpa = static_cast<float>(t.ms5607_pressure / 1000.0);
    }
    if (t.hdc2080_humidity != kNoSensor) {
        d.humidity_percent = static_cast<float>(t.hdc2080_humidity / 100.0);
    }
    // Unlike the display temperature, this one keeps the previous value when the HDC2080 is
    // missing.
    d.humidity_sensor_temperature_c = t.hdc2080_temperature != kNoSensor
                                          ? static_cast<float>(t.hdc2080_temperature / 100.0)
                                          : previous.humidity_sensor_temperature_c;
    d.heater_on = raw.has_heater_state && raw.heater_state != 0;
    return d;
}

bool Meteo::decode(TelemetryStore& store) {
    bool fresh = false;
    const RawTelemetry raw = store.take(fresh);
    if (!fresh) {
        return false;
    }
    raw_ = raw;
    received_ = true;
    ++status_updates_;
    // raw_ and the counters are written without the lock, as only the window thread reads them;
    // the lock covers decoded_ alone.
    std::lock_guard lock(lock_);
    decoded_ = decodeTelemetry(raw, decoded_);
    return true;
}

DecodedTelemetry Meteo::decoded() const {
    std::lock_guard lock(lock_);
    return decoded_;
}

double Meteo::meteoTemperature() const {
    if (!received_ || !auto_) {
        return user_.temperature_c;
    }
    if (raw_.block.ms5607_temperature != kNoSensor) {
        return raw_.block.ms5607_temperature / 100.0;
    }
    return decoded().temperature_c;
}

double Meteo::meteoPressure() const {
    if (!received_ || !auto_) {
        return user_.pressure_kpa;
    }
    if (raw_.block.ms5607_pressure != kNoSensor) {
        return raw_.block.ms5607_pressure / 1000.0;
    }
    return decoded().pressure_kpa;
}

double Meteo::meteoHumidity() const {
    if (!received_ || !auto_) {
        return user_.humidity_percent;
    }
    if (raw_.block.hdc2080_humidity != kNoSensor) {
        return raw_.block.hdc2080_humidity / 100.0;
    }
    return decoded().humidity_percent;
}

bool Meteo::autoUpdate(double max_distance_m, double sample_rate) {
    if (!received_) {
        return false;
    }
    const double t = meteoTemperature();
    const double p = meteoPressure();
    const double h = meteoHumidity();
    // Plausibility: temperature above -50 °C, pressure above 0, humidity 0 to 100; a value outside
    // these leaves the user's value as it was.
    if (t > -50.0) {
        user_.temperature_c = t;
    }
    if (p > 0.0) {
        user_.pressure_kpa = p;
    }
    if (h >= 0.0 && h <= 100.0) {
        user_.humidity_percent = h;
    }
    // The old speed is kept so speedChangeMatters() can compare it with the new one.
    const double old_speed = speed_;
    recomputeSpeed();
    return speedChangeMatters(max_distance_m, sample_rate, old_speed, speed_);
}

double Meteo::recomputeSpeed() {
    speed_ = device::speedOfSound(user_.temperature_c, user_.pressure_kpa, user_.humidity_percent);
    return speed_;
}

} // namespace sonavirex::device
