/*
 * Checks SourceSimulator, which turns sources placed around a microphone array into interleaved
 * per-microphone samples in a SampleRing, and the SoundFile and MemorySound readers. Simulator
 * tests run in one order: install, place sources and sounds, set amplitude and gains, recompute
 * delays, then start and step.
 */
#include "audio/simulator/simulator_sounds.h"
#include "audio/simulator/source_simulator.h"
#include "support/temp_folder.h"

#include <climits>
#include <cmath>
#include <fstream>
#include <limits>

#include <gtest/gtest.h>

namespace sonavirex::audio {
namespace {

// Ticks per second for step's time argument, so one tick is 100 ns.
constexpr int64_t kSecond = 10'000'000;

// A line of five microphones along x, 10 cm apart, centre at the origin.
SimulatorSetup lineSetup(int frame_size = 64) {
    SimulatorSetup s;
    // Mics sit at x = -0.2 to 0.2 m, so index 2 is the centre and 0 and 4 are the ends.
    for (int i = -2; i <= 2; ++i) {
        s.mics.push_back({0.1f * static_cast<float>(i), 0.0f, 0.0f});
    }
    s.sample_rate = 48000.0;
    s.frame_size = frame_size;
    s.speed_of_sound = 343.0;
    return s;
}

std::shared_ptr<MemorySound> ramp(int count) {
    std::vector<int16_t> v(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        // Sawtooth of period 1000, so the value at index k is simply k % 1000 - 500.
        v[static_cast<size_t>(i)] = static_cast<int16_t>(i % 1000 - 500);
    }
    return std::make_shared<MemorySound>(v);
}

class Simulator : public testing::Test {
protected:
    array::SampleRing ring_{1 << 16};
    SourceSimulator sim_;
};

TEST_F(Simulator, SourceInFrontGivesTheOuterMicrophonesTheSmallestDelays) {
    ASSERT_TRUE(sim_.install(lineSetup(), ring_));
    for (int i = 0; i < 7; ++i) {
        ASSERT_TRUE(sim_.setSource(i, i == 0, {0.0, 0.0, 1.0}));
    }
    sim_.recompute();
    // Delays count from the farthest microphone: the ends, at hypot(0.2, 1) m, get 0.
    EXPECT_EQ(sim_.delay(0, 0), 0);
    EXPECT_EQ(sim_.delay(0, 4), 0);
    EXPECT_GT(sim_.delay(0, 1), 0);
    EXPECT_GT(sim_.delay(0, 2), sim_.delay(0, 1));
    // (1.0198 - 1) × 48000 / 343 ≈ 2.77, rounded to 3 samples.
    const double expected = (std::hypot(0.2, 1.0) - 1.0) * 48000.0 / 343.0;
    EXPECT_EQ(sim_.delay(0, 2), static_cast<int>(std::floor(expected + 0.5)));
}

TEST_F(Simulator, EverySampleIsTheDelayedScaledSound) {
    ASSERT_TRUE(sim_.install(lineSetup(), ring_));
    ASSERT_TRUE(sim_.setSource(0, true, {0.5, 0.0, 1.0}));
    ASSERT_TRUE(sim_.setSource(1, false, {-3.0, 0.0, 2.0})); // disabled, yet the farthest
    sim_.setSound(0, ramp(100000));
    sim_.setAmplitude(2.0);
    sim_.setGain(3, 0.5);
    sim_.recompute();
    // Source 1, disabled but about 3.6 m away, still sets the reference distance.
    for (int j = 0; j < 5; ++j) {
        EXPECT_GT(sim_.delay(0, j), 0); // no enabled source reaches delay 0
    }
    sim_.start(0);
    const int blocks = sim_.step(0);
    ASSERT_GT(blocks, 0);
    // Amplitude 2 over 1.000001, times 65536 for the 32-bit ring: a sound value of 100 at gain 1
    // gives 13107186.9, stored as 13107187.
    const double scale = 2.0 / (1 + 0.000001) * 65536.0;
    std::vector<int32_t> frame(5);
    for (int t = 0; t < blocks * 64; ++t) {
        ASSERT_EQ(ring_.take(frame.data(), 5), 5u);
        for (int j = 0; j < 5; ++j) {
            // Mic j at output time t carries sound sample t + delay, so a larger delay reads
            // further ahead in the sound.
            const int k = t + sim_.delay(0, j);
            const float v = static_cast<float>((k % 1000 - 500) * (j == 3 ? 0.5 : 1.0));
            ASSERT_EQ(frame[static_cast<size_t>(j)],
                      static_cast<int32_t>(std::floor(static_cast<double>(v) * scale + 0.5)))
                << "t " << t << " mic " << j;
        }
    }
}

TEST_F(Simulator, StopsTwoSecondsAheadAndNeverOverrunsTheRing) {
    ASSERT_TRUE(sim_.install(lineSetup(1024), ring_));
    ASSERT_TRUE(sim_.setSource(0, true, {0.0, 0.0, 1.0}));
    sim_.setSound(0, ramp(1000));
    sim_.recompute();
    sim_.start(0);
    // The ring (65535 samples) holds 12 blocks of 5120; it stops short of full.
    EXPECT_EQ(sim_.step(0), 12);
    // 12 × 5120 = 61440 samples; a 13th block would need 66560, so step stops with nothing
    // dropped, and a second step at the same time adds nothing.
    EXPECT_EQ(ring_.droppedBlocks(), 0u);
    EXPECT_EQ(sim_.step(0), 0);

    array::SampleRing big(1 << 22);
    SourceSimulator sim;
    ASSERT_TRUE(sim.install(lineSetup(4800), big)); // 0.1 s blocks
    sim.start(0);
    EXPECT_EQ(sim.step(0), 21); // up to just past 2 s ahead of real time
    // At one second the horizon moves to 3 s, so ten more 0.1 s blocks take the total from 2.1 s
    // to 3.1 s.
    EXPECT_EQ(sim.step(kSecond), 10);
    EXPECT_EQ(simulatorTimeText(sim.simulatedSeconds()), "0:03.100");
}

TEST_F(Simulator, SilenceWithoutSourcesAndAfterTheSoundEnds) {
    ASSERT_TRUE(sim_.install(lineSetup(), ring_));
    sim_.start(0);
    ASSERT_GT(sim_.step(0), 0);
    std::vector<int32_t> all(ring_.fillLevel());
    ring_.take(all.data(), static_cast<uint32_t>(all.size()));
    for (int32_t v : all) {
        ASSERT_EQ(v, 0);
    }
    ASSERT_TRUE(sim_.setSource(0, true, {0.0, 0.0, 1.0}));
    sim_.setSound(0, ramp(10));
    sim_.recompute();
    // The 10-sample sound, delayed by at most 3 samples, fits in the first block of 64 frames × 5
    // mics, so everything after it is silent.
    sim_.start(0);
    ASSERT_GT(sim_.step(0), 1);
    all.resize(ring_.fillLevel());
    ring_.take(all.data(), static_cast<uint32_t>(all.size()));
    for (size_t i = 64 * 5; i < all.size(); ++i) {
        ASSERT_EQ(all[i], 0);
    }
}

TEST_F(Simulator, RefusesAbsurdPositionsAndSaturatesTheMix) {
    ASSERT_TRUE(sim_.install(lineSetup(), ring_));
    EXPECT_FALSE(sim_.setSource(0, true, {std::nan(""), 0.0, 1.0}));
    EXPECT_FALSE(sim_.setSource(0, true, {0.0, 0.0, 1e9}));
    EXPECT_FALSE(sim_.setSource(7, true, {0.0, 0.0, 1.0}));
    // A source 900 m away and one at 1 m: the near one's delay is about
    // 126000 samples, far beyond a fixed read-ahead; its buffer follows.
    ASSERT_TRUE(sim_.setSource(0, true, {0.0, 0.0, 1.0}));
    ASSERT_TRUE(sim_.setSource(1, false, {0.0, 0.0, 900.0}));
    sim_.setSound(0, std::make_shared<MemorySound>(std::vector<int16_t>(300000, 32767)));
    sim_.setAmplitude(20.0);
    sim_.recompute();
    // (900 - 1.02) × 48000 / 343 ≈ 125800 samples; the 300000-sample sound still covers that read.
    EXPECT_GT(sim_.delay(0, 2), 120000);
    sim_.start(0);
    ASSERT_GT(sim_.step(0), 0);
    std::vector<int32_t> frame(5);
    ring_.take(frame.data(), 5);
    for (int32_t v : frame) {
        // 32767 × 20 × 65536 ≈ 4.3e10 is far above INT32_MAX, so each first sample clips to the
        // maximum.
        EXPECT_EQ(v, INT32_MAX);
    }
}

TEST_F(Simulator, ReadsSoundFilesFrameByFrame) {
    test::TempFolder folder;
    const std::string path = folder.file("TONE.SOUND");
    {
        std::ofstream out(path, std::ios::binary);
        for (int16_t v : {int16_t{1000}, int16_t{-2}, int16_t{32767}}) {
            // Four-byte frames: the little-endian sample, then two filler bytes the reader skips.
            const char frame[4] = {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                                   0x55, 0x55};
            out.write(frame, 4);
        }
        out.write("\x01\x02", 2); // a cut last frame
    }
    SoundFile file;
    EXPECT_FALSE(file.open(folder.file("MISSING.SOUND")));
    ASSERT_TRUE(file.open(path));
    int16_t samples[6];
    // Frame 3 is cut and later frames do not exist, so both read as 0.
    file.read(1, 6, samples);
    EXPECT_EQ(samples[0], -2);
    EXPECT_EQ(samples[1], 32767);
    for (int i = 2; i < 6; ++i) {
        EXPECT_EQ(samples[i], 0);
    }
}

// A read that starts before frame 0 or far beyond any file gives silence
// where there is no frame and the file's samples where there is one, as a
// sound held in memory does.
TEST_F(Simulator, SoundFileReadsAroundItsEndsLikeMemory) {
    test::TempFolder folder;
    const std::vector<int16_t> values{1000, -2, 32767, -32768, 7};
    std::string error;
    const std::string path = folder.file("FIVE.SOUND");
    ASSERT_TRUE(writeSoundFile(path, values, error)) << error;
    SoundFile file;
    ASSERT_TRUE(file.open(path));
    MemorySound memory(values);
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    // Reads before frame 0, straddling either end, and starting near the int64 limits; for example
    // {-3, 6} gives 0, 0, 0, 1000, -2, 32767.
    const std::vector<std::pair<int64_t, int>> reads{
        {-3, 6}, {-6, 6}, {-1, 1}, {3, 4}, {kMax - 8, 8}, {kMax / 2, 3}, {-kMax, 4}};
    for (const auto& [first, count] : reads) {
        SCOPED_TRACE(std::to_string(first) + " +" + std::to_string(count));
        // The extra slot, preset to 99, shows that neither reader writes past count.
        std::vector<int16_t> from_file(static_cast<size_t>(count) + 1, 99);
        std::vector<int16_t> from_memory(static_cast<size_t>(count) + 1, 99);
        file.read(first, count, from_file.data());
        memory.read(first, count, from_memory.data());
        EXPECT_EQ(from_file, from_memory);
    }
}

} // namespace
} // namespace sonavirex::audio
