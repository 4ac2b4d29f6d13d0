// The simulator as the emulated array's signal: whole-sample delays from the
// farthest microphone, the sound at the top of 24 bits shared among the
// sounding sources, per-channel gains, and the generated sound files read
// back sample for sample.

#include "app/live/simulator_signal.h"
#include "audio/simulator/simulator_sounds.h"
#include "support/temp_folder.h"

#include <cmath>
#include <complex>
#include <numbers>

#include <gtest/gtest.h>

namespace sonavirex::app {
namespace {

std::vector<array::MicPosition> threeMics() {
    return {{-0.1f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {0.1f, 0.0f, 0.0f}};
}

std::shared_ptr<audio::MemorySound> ramp(int count) {
    std::vector<int16_t> samples(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        samples[size_t(i)] = int16_t(i);
    }
    return std::make_shared<audio::MemorySound>(samples);
}

TEST(SimulatorSignal, DelaysCountFromTheFarthestMicrophone) {
    SimulatedSource source{true, {1.0, 0.0, 1.0}, ramp(1000)};
    SimulatorSignal signal(threeMics(), {source}, 343.0, 1.0);
    signal.prepare(48000.0, 3);
    std::vector<double> r;
    for (const array::MicPosition& mic : threeMics()) {
        r.push_back(std::hypot(1.0 - mic.x, 1.0));
    }
    for (int j = 0; j < 3; ++j) {
        EXPECT_EQ(signal.delay(0, j),
                  int(std::floor((r[0] - r[size_t(j)]) * 48000.0 / 343.0 + 0.5)))
            << j;
    }
    EXPECT_EQ(signal.delay(0, 0), 0); // the farthest
    EXPECT_EQ(signal.delay(1, 0), -1);

    std::vector<int32_t> wire(30 * 3);
    signal.render(100, 30, wire.data());
    for (int t = 0; t < 30; ++t) {
        for (int j = 0; j < 3; ++j) {
            const double expected = (100 + t + signal.delay(0, j)) * 1.0 / 1.000001 * 256.0;
            EXPECT_NEAR(wire[size_t(t * 3 + j)], expected, 1.0) << t << " " << j;
        }
    }
    EXPECT_NEAR(signal.simulatedSeconds(), 30.0 / 48000.0, 1e-12);
}

TEST(SimulatorSignal, SourcesShareTheScaleGainsApplyAndBadPositionsAreLeftOut) {
    const double nan = std::nan("");
    std::vector<SimulatedSource> sources = {
        {true, {0.0, 0.0, 1.0}, ramp(100)},
        {true, {0.0, 0.0, 1.0}, ramp(100)},
        {true, {nan, 0.0, 1.0}, ramp(100)}, // left out
        {false, {0.0, 0.0, 1.0}, ramp(100)},
    };
    SimulatorSignal signal(threeMics(), sources, 343.0, 2.0, {1.0, 0.5, 1.5});
    signal.prepare(48000.0, 4); // one channel more than microphones: silent
    std::vector<int32_t> wire(4);
    signal.render(10, 1, wire.data());
    // Two sounding sources at amplitude 2: the sum of both, times 2/2, times the gain.
    const double scale = 2.0 / 2.000001 * 256.0;
    const double gains[] = {1.0, 0.5, 1.5};
    for (int j = 0; j < 3; ++j) {
        EXPECT_NEAR(wire[size_t(j)], 2.0 * (10 + signal.delay(0, j)) * gains[j] * scale, 1.0) << j;
    }
    EXPECT_EQ(wire[3], 0);
    EXPECT_EQ(signal.delay(2, 0), 0); // the disabled fourth source is the third kept
}

TEST(SimulatorSounds, GeneratedFilesReadBackAndTonesSitAtTheirFrequency) {
    sonavirex::test::TempFolder folder;
    EXPECT_EQ(audio::simulatorSoundNames().size(), 20u);
    EXPECT_TRUE(audio::simulatorSound("NOPE.SOUND").empty());
    EXPECT_TRUE(audio::simulatorSound("SIN1000Hz.SOUND", 48000, -1.0).empty());
    for (const char* name : {"SIN1234Hz.SOUND", "TX1.SOUND", "PE1.SOUND"}) {
        const std::vector<int16_t> samples = audio::simulatorSound(name, 48000, 0.5);
        ASSERT_EQ(samples.size(), 24000u) << name;
        std::string error;
        const std::string path = folder.file(name);
        ASSERT_TRUE(audio::writeSoundFile(path, samples, error)) << error;
        audio::SoundFile file;
        ASSERT_TRUE(file.open(path));
        std::vector<int16_t> back(samples.size() + 10, 1);
        file.read(0, int(back.size()), back.data());
        EXPECT_TRUE(std::equal(samples.begin(), samples.end(), back.begin())) << name;
        EXPECT_EQ(back.back(), 0) << name; // beyond the end: silence
    }
    // The tone's energy sits at 1234 Hz: a DFT bin there against one an octave off.
    const std::vector<int16_t> tone = audio::simulatorSound("SIN1234Hz.SOUND", 48000, 0.25);
    auto power = [&](double f) {
        std::complex<double> sum = 0.0;
        for (size_t i = 0; i < tone.size(); ++i) {
            sum += double(tone[i]) *
                   std::polar(1.0, -2.0 * std::numbers::pi * f * double(i) / 48000.0);
        }
        return std::norm(sum);
    };
    EXPECT_GT(power(1234.0), 1e4 * power(617.0));
    std::string error;
    EXPECT_FALSE(audio::writeSoundFile(folder.file("missing/dir/x.SOUND"), tone, error));
    EXPECT_FALSE(error.empty());
}

} // namespace
} // namespace sonavirex::app
