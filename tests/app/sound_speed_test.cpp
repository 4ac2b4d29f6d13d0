// The speed of sound follows the array's meteo values into the engine, with
// physics as the oracle: the emulated array renders a source at a known
// point with the speed of sound of 20 °C; its meteo values then step to
// 40 °C, the engine takes the new speed (without the stream stopping) and
// the map puts the source where delays computed at the new speed match the
// delays the scene really has. A change too small to move any delay by half
// a sample leaves the engine alone.

#include "app/live/live_device.h"
#include "app/live/live_session.h"
#include "app/live/sound_speed_follower.h"
#include "array/layouts/array_layouts.h"
#include "device/emulator/emulated_array.h"
#include "device/telemetry/speed_of_sound.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

namespace sonavirex::app {
namespace {

class QuietNotifier final : public NotifierPort {
public:
    void tip(TipSlot, TipIcon, const std::string&, int) override {}
    void beep() override {}
    void mapReady() override {}
    void controlsChanged() override {}
    void engineProgress(int) override {}
};

class NoDialogs final : public DialogsPort {
public:
    bool askYesNo(const std::string&, const std::string&) override { return false; }
};

bool pumpUntil(LiveSession& session, const std::function<bool()>& done, int seconds = 60) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        session.pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

constexpr double kHumidity = 45.0;
constexpr double kPressure = 101.325;

device::EmulatedTelemetry meteoAt(double temperature_c) {
    device::EmulatedTelemetry telemetry;
    telemetry.ms5607_temperature = int32_t(std::lround(temperature_c * 100.0));
    telemetry.ms5607_pressure = int32_t(std::lround(kPressure * 1000.0));
    telemetry.hdc2080_humidity = int32_t(std::lround(kHumidity * 100.0));
    return telemetry;
}

// Where on the line y = 0, z = distance the delays worked out at
// engine_speed best match (least squares over every pair) the delays a
// source at `source` has at scene_speed.
double predictedX(const std::vector<array::MicPosition>& mics, const array::Position3& source,
                  double distance, double scene_speed, double engine_speed) {
    const auto range = [](const array::MicPosition& m, double x, double y, double z) {
        return std::sqrt((m.x - x) * (m.x - x) + (m.y - y) * (m.y - y) + (m.z - z) * (m.z - z));
    };
    double best_x = 0.0;
    double best_cost = INFINITY;
    for (double x = source.x - 1.0; x <= source.x + 1.0; x += 0.0005) {
        double cost = 0.0;
        for (size_t i = 0; i < mics.size(); ++i) {
            for (size_t j = i + 1; j < mics.size(); ++j) {
                const double seen = (range(mics[i], source.x, source.y, source.z) -
                                     range(mics[j], source.x, source.y, source.z)) /
                                    scene_speed;
                const double steered =
                    (range(mics[i], x, 0.0, distance) - range(mics[j], x, 0.0, distance)) /
                    engine_speed;
                cost += (seen - steered) * (seen - steered);
            }
        }
        if (cost < best_cost) {
            best_cost = cost;
            best_x = x;
        }
    }
    return best_x;
}

// The peak's x over the next maps (their mean), once `maps` new maps came.
double meanPeakX(LiveSession& session, int maps) {
    double sum = 0.0;
    int seen = 0;
    uint64_t last = session.engineHost().lastPeak().frame;
    pumpUntil(session, [&] {
        const MapPeak peak = session.engineHost().lastPeak();
        if (peak.frame != last) {
            last = peak.frame;
            sum += peak.x_m;
            ++seen;
        }
        return seen >= maps;
    });
    return seen > 0 ? sum / seen : NAN;
}

TEST(SoundSpeed, TemperatureStepMovesTheSourceAsTheSpeedOfSoundPredicts) {
    constexpr double kDistance = 3.0;
    const array::Position3 source{2.1, 0.0, kDistance};
    const double c20 = device::speedOfSound(20.0, kPressure, kHumidity);
    const double c40 = device::speedOfSound(40.0, kPressure, kHumidity);

    LiveSessionOptions options;
    // The 64-channel array: its audio packets carry the meteo values, so
    // they arrive while it streams.
    options.layout = array::defaultLayoutForMicCount(64);
    options.settings.baseDistance_m = float(kDistance);
    options.settings.frameSize = 2048;
    options.settings.grid = {128, 72};
    options.settings.soundSpeed_mps = float(c20);
    options.video_width = 160;
    options.video_height = 90;
    options.scene = fixedSourceScene(*options.layout, source.x, source.y, source.z);
    options.scene.speed_of_sound = c20;
    QuietNotifier notifier;
    NoDialogs dialogs;
    LiveSession session(options, notifier, dialogs);
    session.device().emulator().setTelemetry(meteoAt(20.0));
    session.controller().startUp();
    ASSERT_TRUE(pumpUntil(session, [&] {
        return session.controller().realTimeRunning() && session.engineHost().lastPeak().frame >= 3;
    }));
    const double cell = 2.0 * engine::kDefaultHalfFieldTanX * kDistance / 128.0;
    const double before = meanPeakX(session, 4);
    EXPECT_NEAR(before, source.x, 1.0 * cell) << "the engine at the scene's own speed";
    EXPECT_EQ(session.engineHost().soundSpeedSwaps(), 0u) << "20 °C as built: nothing to change";

    // A hole away from the source, placed on the running engine, must hold
    // on the engine built for the new speed (the grid is the same).
    const std::function<void(engine::AcousticEngine&)> place_hole = [](engine::AcousticEngine& e) {
        e.blackHoles().place(-1.0f, 0.5f, false, engine::BlackHoleSize::Medium);
    };
    ASSERT_TRUE(session.engineHost().withEngine(place_hole));
    session.device().emulator().setTelemetry(meteoAt(40.0));
    ASSERT_TRUE(pumpUntil(session, [&] { return session.engineHost().soundSpeedSwaps() >= 1; }));
    int holes = 0;
    float hole_x = 0.0f;
    const std::function<void(const engine::AcousticEngine&)> count_holes =
        [&](const engine::AcousticEngine& e) {
            holes = e.blackHoles().activeCount();
            hole_x = e.blackHoles().snapshot()[1].x;
        };
    ASSERT_TRUE(std::as_const(session.engineHost()).withEngine(count_holes));
    EXPECT_EQ(holes, 1) << "the hole placed before the new speed of sound";
    EXPECT_FLOAT_EQ(hole_x, -1.0f);
    EXPECT_NEAR(session.engineHost().soundSpeed(), c40, 0.01);
    EXPECT_TRUE(session.controller().realTimeRunning()) << "no stop for the new tables";
    meanPeakX(session, 2); // maps that began before the step
    const double after = meanPeakX(session, 4);
    const double predicted = predictedX(options.layout->positions(), source, kDistance, c20, c40);
    std::printf("20 -> 40 °C at %.1f m: speed %.2f -> %.2f m/s, source x %.3f m: map x %.3f -> "
                "%.3f m (shift %.1f mm), predicted %.3f m (shift %.1f mm), cell %.1f mm\n",
                kDistance, c20, c40, source.x, before, after, 1000.0 * (after - before), predicted,
                1000.0 * (predicted - source.x), 1000.0 * cell);
    EXPECT_GT(predicted - source.x, 2.0 * cell) << "the step is large enough to see";
    EXPECT_NEAR(after, predicted, 1.0 * cell);
    EXPECT_NE(session.meteoText().find("40.0"), std::string::npos) << session.meteoText();
    EXPECT_TRUE(session.closeAndWait());
}

TEST(SoundSpeed, OnlyChangesThatMoveADelayByHalfASampleReachTheEngine) {
    // A 0.3 m array at 48 kHz built for 20 °C: half a sample (10.4 µs) over
    // 0.3 m is a change of the speed by about 1.2 %, some 7 °C.
    const double c20 = device::speedOfSound(20.0, kPressure, kHumidity);
    struct Case {
        const char* name;
        bool auto_flag;
        double user_c;
        std::optional<double> sensor_c; // nullopt: no telemetry arrives
        std::optional<double> handed_on_c;
    };
    const Case cases[] = {
        {"no telemetry", true, 20.0, std::nullopt, std::nullopt},
        {"sensor a little warmer", true, 20.0, 22.0, std::nullopt},
        {"sensor 20 degrees warmer", true, 20.0, 40.0, 40.0},
        {"sensor colder", true, 20.0, 0.0, 0.0},
        {"auto off: the sensor is not heard", false, 20.0, 40.0, std::nullopt},
        {"auto off: the user's value rules", false, -5.0, 40.0, -5.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SoundSpeedFollower follower(0.3, 48000.0, c20);
        follower.meteo().setAuto(c.auto_flag);
        follower.meteo().setUserValues({c.user_c, kPressure, kHumidity});
        device::TelemetryStore store;
        if (c.sensor_c) {
            const device::EmulatedTelemetry t = meteoAt(*c.sensor_c);
            device::TelemetryBlock block;
            block.ms5607_temperature = t.ms5607_temperature;
            block.ms5607_pressure = t.ms5607_pressure;
            block.hdc2080_humidity = t.hdc2080_humidity;
            block.hdc2080_temperature = t.ms5607_temperature;
            store.storeStatus(block, 0);
        }
        const std::optional<double> speed = follower.update(store);
        ASSERT_EQ(speed.has_value(), c.handed_on_c.has_value());
        if (speed) {
            EXPECT_NEAR(*speed, device::speedOfSound(*c.handed_on_c, kPressure, kHumidity), 1e-9);
            EXPECT_EQ(follower.engineSpeed(), *speed);
        }
        EXPECT_FALSE(follower.update(store).has_value()) << "the same block is taken once";
    }
}

} // namespace
} // namespace sonavirex::app
