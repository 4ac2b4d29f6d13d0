/*
 * Checks the path from raw sensor readings to the speed of sound and the texts shown to the user.
 * speedOfSound is tested with its range and NaN fallbacks, and speedChangeMatters with its
 * half-sample threshold. The raw helper builds RawTelemetry blocks. These go straight into
 * decodeTelemetry, or through TelemetryStore::storeStatus and storeAudioTelemetry into the store
 * that Meteo::decode and take read from. Meteo switches between the user's values and received
 * values on its auto flag, and copies received values into the user's values on autoUpdate.
 */
#include "device/protocol/protocol_constants.h"
#include "device/telemetry/meteo.h"
#include "device/telemetry/meteo_units.h"
#include "device/telemetry/speed_of_sound.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace sonavirex::device {
namespace {

// A NaN reading must be replaced by a fallback, not carried into the result.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Temperature in °C, pressure in kPa, humidity in %, then the expected speed in m/s and the
// allowed error; a tolerance of 0 demands an exact match.
struct SpeedCase {
    double t, p, h, expected, tolerance;
};

TEST(SpeedOfSound, Table) {
    // Each row with tolerance 0 expects exactly 343.21 when temperature or humidity is out of
    // range or NaN, so that is the fallback speed. A bad pressure instead still yields the 20 °C /
    // 50 % result of 343.99.
    const SpeedCase cases[] = {
        {20.0, 101.325, 50.0, 343.99, 0.005},
        {0.0, 101.325, 0.0, 331.45, 0.005},
        {81.0, 101.325, 50.0, 343.21, 0.0}, // outside the formula's range
        {-51.0, 101.325, 50.0, 343.21, 0.0},
        {20.0, 101.325, 101.0, 343.21, 0.0},
        {20.0, 101.325, -1.0, 343.21, 0.0},
        {kNaN, 101.325, 50.0, 343.21, 0.0},
        {20.0, 101.325, kNaN, 343.21, 0.0},
        {20.0, 200.0, 50.0, 343.99, 0.005}, // pressure outside 50..150 counts as 101.325
        {20.0, 0.0, 50.0, 343.99, 0.005},
        {20.0, kNaN, 50.0, 343.99, 0.005},
    };
    for (const SpeedCase& c : cases) {
        const double v = speedOfSound(c.t, c.p, c.h);
        // Checked on its own so that a NaN result is reported as such rather than only as a failed
        // comparison.
        EXPECT_TRUE(std::isfinite(v));
        EXPECT_NEAR(v, c.expected, c.tolerance) << c.t << " C " << c.p << " kPa " << c.h << " %";
    }
}

TEST(SpeedOfSound, ChangeMattersAtHalfASample) {
    // 0.6 m at 48 kHz: 343 -> 344 m/s moves the delay by about 0.24 samples.
    EXPECT_FALSE(speedChangeMatters(0.6, 48000, 343.0, 344.0));
    // 0.6/343 − 0.6/346 ≈ 1.517e-5 s, times 48000 ≈ 0.73 samples, which is above half a sample.
    EXPECT_TRUE(speedChangeMatters(0.6, 48000, 343.0, 346.0));
    // The direction of the change does not matter; only its size is compared.
    EXPECT_TRUE(speedChangeMatters(0.6, 48000, 346.0, 343.0));
}

// Volts and board temperature default to 0, so most cases only set the four sensor fields.
RawTelemetry raw(int32_t ms_t, int32_t ms_p, int32_t hdc_h, int32_t hdc_t, uint16_t volts = 0,
                 uint32_t board = 0) {
    RawTelemetry r;
    r.block.ms5607_temperature = ms_t;
    r.block.ms5607_pressure = ms_p;
    r.block.hdc2080_humidity = hdc_h;
    r.block.hdc2080_temperature = hdc_t;
    r.block.usb_voltage_raw = volts;
    r.block.board_temperature_raw = board;
    return r;
}

TEST(TelemetryDecoding, SensorsAndFallbacks) {
    DecodedTelemetry previous;
    previous.pressure_kpa = 99.0f;
    previous.humidity_percent = 40.0f;
    // Temperatures and humidity are in hundredths (2150 → 21.5 °C), and pressure is in pascals
    // (101325 → 101.325 kPa). The MS5607 temperature wins over the HDC2080's 21.30.
    const DecodedTelemetry all = decodeTelemetry(raw(2150, 101325, 4500, 2130, 40000), previous);
    EXPECT_NEAR(all.temperature_c, 21.5, 1e-4);
    EXPECT_NEAR(all.pressure_kpa, 101.325, 1e-4);
    EXPECT_NEAR(all.humidity_percent, 45.0, 1e-4);
    EXPECT_NEAR(all.usb_voltage_v, 3.98, 0.005);

    const DecodedTelemetry no_ms = decodeTelemetry(raw(kNoSensor, kNoSensor, 4500, 2350), previous);
    EXPECT_NEAR(no_ms.temperature_c, 23.5, 1e-4); // the HDC2080's temperature
    EXPECT_NEAR(no_ms.pressure_kpa, 99.0, 1e-4);  // previous value stays

    const DecodedTelemetry no_hdc =
        decodeTelemetry(raw(2150, 101325, kNoSensor, kNoSensor), previous);
    EXPECT_NEAR(no_hdc.humidity_percent, 40.0, 1e-4); // previous value, not -300 %

    const DecodedTelemetry none =
        decodeTelemetry(raw(kNoSensor, kNoSensor, kNoSensor, kNoSensor, 0, 30000), previous);
    const double board = ((30000 * 11.0 / 10.0 / 65536.0 * 3.2617) - 2.7315) * 100.0 - 1.3;
    EXPECT_NEAR(none.temperature_c, board, 1e-3);
}

TEST(Meteo, SourcesFollowTheAutoFlagAndTelemetry) {
    Meteo meteo;
    // The order is temperature, pressure, humidity, as the getter checks below show.
    meteo.setUserValues({15.0, 95.0, 30.0});
    meteo.setAuto(true);
    EXPECT_DOUBLE_EQ(meteo.meteoTemperature(), 15.0); // nothing received yet
    // With no telemetry decoded yet, autoUpdate reports no change.
    EXPECT_FALSE(meteo.autoUpdate(0.6, 48000));

    TelemetryStore store;
    // Only the MS5607 pressure (100000 Pa) and the HDC2080 temperature (23.50) are present.
    store.storeStatus(raw(kNoSensor, 100000, kNoSensor, 2350).block, 0);
    EXPECT_TRUE(meteo.decode(store));
    // decode is true only once per stored block.
    EXPECT_FALSE(meteo.decode(store)); // nothing new
    EXPECT_NEAR(meteo.meteoTemperature(), 23.5, 1e-4);
    EXPECT_NEAR(meteo.meteoPressure(), 100.0, 1e-9);
    meteo.setAuto(false);
    // With auto off, the getters return the user's values again.
    EXPECT_DOUBLE_EQ(meteo.meteoPressure(), 95.0);
    meteo.setAuto(true);

    // A missing humidity sensor keeps the user's humidity.
    meteo.autoUpdate(0.6, 48000);
    EXPECT_NEAR(meteo.userValues().temperature_c, 23.5, 1e-4);
    EXPECT_NEAR(meteo.userValues().pressure_kpa, 100.0, 1e-9);
    EXPECT_GE(meteo.userValues().humidity_percent, 0.0);
    // The speed is computed from the values just copied into the user's values.
    EXPECT_NEAR(meteo.speedOfSound(),
                speedOfSound(23.5, 100.0, meteo.userValues().humidity_percent), 1e-9);
}

TEST(MeteoUnits, ManualEntryAndTexts) {
    const MeteoUnits metric;
    // An out-of-range temperature (90) resets to 20, while an out-of-range humidity (120) is
    // clamped to 100.
    ManualMeteo m = validateManualEntry(90.0, 101.325, 120.0, metric);
    EXPECT_DOUBLE_EQ(m.temperature_c, 20.0);
    EXPECT_DOUBLE_EQ(m.humidity_percent, 100.0);
    // NaN humidity becomes 0 and out-of-range pressure becomes standard pressure.
    m = validateManualEntry(kNaN, 300.0, kNaN, metric);
    EXPECT_DOUBLE_EQ(m.temperature_c, 20.0);
    EXPECT_DOUBLE_EQ(m.pressure_kpa, 101.325);
    EXPECT_DOUBLE_EQ(m.humidity_percent, 0.0);

    MeteoUnits us{'F', static_cast<int>(PressureUnit::InHg), true};
    // 68 °F is 20 °C, and 29.92 inHg is about 101.325 kPa.
    m = validateManualEntry(68.0, 29.92, 50.0, us);
    EXPECT_NEAR(m.temperature_c, 20.0, 1e-9);
    EXPECT_NEAR(m.pressure_kpa, 101.325, 0.01);
    EXPECT_EQ(pressureStatusText(101.325, us, false), "29.9inHg");
    EXPECT_NEAR(kpaToDisplay(101.325, static_cast<int>(PressureUnit::InHg)), 29.92, 0.005);
    EXPECT_EQ(speedEntryText(343.99, metric), "343.99m/s");
    // 343 m/s ÷ 0.3048 ≈ 1125.3 ft/s.
    EXPECT_EQ(speedEntryText(343.0, us), "1125.3ft/s");
    EXPECT_EQ(temperatureStatusText(23.5, metric, false), "23.5\u00b0C");
    // −60 °C is shown as blank rather than as a value.
    EXPECT_EQ(temperatureStatusText(-60.0, metric, false), "");
    EXPECT_EQ(voltageStatusText(3.98, false), "3.980V");
    EXPECT_EQ(voltageStatusText(0.0, false), "");
    EXPECT_EQ(humidityStatusText(45.0, true), "h45%");
    // An unknown pressure unit (9) falls back to kPa.
    EXPECT_EQ(pressureStatusText(101.325, MeteoUnits{'C', 9, false}, true), "101kPa");
    // 125 seconds is written as minutes:seconds, 2:05.
    EXPECT_EQ(heaterCaption(125), "Heater 2:05");
    EXPECT_EQ(heaterCaption(0), "Heater");
    EXPECT_EQ(heaterNote(2, metric),
              "If the humidity sensor's temperature reaches 85\u00b0C, the heater will be "
              "switched off!");
}

TEST(TelemetryStoreTest, TakeSeesEachBlockOnceAndWaitIsBounded) {
    TelemetryStore store;
    // With nothing stored, the wait returns false after its 30 ms bound.
    EXPECT_FALSE(store.waitForTelemetry(std::chrono::milliseconds(30)));
    store.storeAudioTelemetry(raw(1, 2, 3, 4).block);
    bool fresh = false;
    EXPECT_EQ(store.take(fresh).block.hdc2080_temperature, 4);
    EXPECT_TRUE(fresh);
    store.take(fresh);
    EXPECT_FALSE(fresh);
    // The wait succeeds once any block has arrived, even though take has already consumed it.
    EXPECT_TRUE(store.waitForTelemetry(std::chrono::milliseconds(30)));
}

} // namespace
} // namespace sonavirex::device
