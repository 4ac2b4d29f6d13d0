// The engine's life cycle and bookkeeping: install and uninstall, malformed
// blocks, the frame-complete rhythm, thread counts, the history, the level
// track, the real-time ratio and the overload hold-off, GPU failure.

#include "scene_fixture.h"

#include <atomic>
#include <vector>

#include <gtest/gtest.h>

namespace sonavirex::engine {
namespace {

using test::GridCell;

// Records every callback so tests can count them. engine is set after construction because the
// engine takes the listener at construction; it lets each overload report note the block count at
// that moment.
struct RecordingListener final : EngineListener {
    std::vector<int> progress;
    int maps = 0;
    int overloads = 0;
    std::vector<int64_t> overloadBlocks;
    int gpuFailures = 0;
    const AcousticEngine* engine = nullptr;
    void engineInstallProgress(int percent) override { progress.push_back(percent); }
    void engineMapReady() override { ++maps; }
    void engineOverload() override {
        ++overloads;
        overloadBlocks.push_back(engine != nullptr ? engine->blockCount() : 0);
    }
    void engineGpuFailed(GpuKind) override { ++gpuFailures; }
};

// Every reading moves the clock on by a fixed step: each block then seems to
// take exactly one step (the engine reads the clock at its start and end).
class SteppingClock final : public platform::TickSource {
public:
    explicit SteppingClock(int64_t step) : step_(step) {}
    // fetch_add returns the old value, so each reading is one step past the previous one; the
    // first is 1e9 + step. The counter is atomic so that readings from several threads never
    // repeat.
    int64_t nowTicks() const override { return now_.fetch_add(step_) + step_; }

private:
    int64_t step_;
    mutable std::atomic<int64_t> now_{1'000'000'000};
};

// One microphone is refused, and a block is refused before install. With 16 microphones the test
// expects 15 separable sources. A second uninstall is harmless, and recomputeMap fails after
// uninstall even when forced.
TEST(AcousticEngine, InstallNeedsTwoMicrophonesAndUninstallIsIdempotent) {
    AcousticEngine engine;
    const std::vector<array::MicPosition> one{{0.0f, 0.0f, 0.0f}};
    EXPECT_FALSE(engine.install(test::smallSettings(), one));
    EXPECT_FALSE(engine.installed());
    std::vector<int32_t> samples(1024 * 2, 0);
    EXPECT_FALSE(engine.processBlock(SampleBlock{samples, 2}));
    ASSERT_TRUE(engine.install(test::smallSettings(), test::micsOf(16)));
    EXPECT_TRUE(engine.installed());
    EXPECT_EQ(engine.separableSources(), 15);
    engine.uninstall();
    engine.uninstall();
    EXPECT_FALSE(engine.installed());
    EXPECT_FALSE(engine.recomputeMap(true));
}

TEST(AcousticEngine, ReportsInstallProgressUpToOneHundred) {
    RecordingListener listener;
    AcousticEngine engine(EngineHooks{nullptr, &listener});
    ASSERT_TRUE(engine.install(test::smallSettings(), test::micsOf(16)));
    ASSERT_FALSE(listener.progress.empty());
    // The progress reports must never go backwards.
    for (size_t i = 1; i < listener.progress.size(); ++i) {
        EXPECT_GE(listener.progress[i], listener.progress[i - 1]);
    }
    EXPECT_EQ(listener.progress.back(), 100);
}

TEST(AcousticEngine, MalformedBlocksAreRefusedAndChangeNothing) {
    RecordingListener listener;
    AcousticEngine engine(EngineHooks{nullptr, &listener});
    ASSERT_TRUE(engine.install(test::smallSettings(), test::micsOf(16)));
    // 16 channels × 1024 samples is exactly one hop at smallSettings.
    std::vector<int32_t> samples(16 * 1024, 1 << 20);
    // The blocks are refused for, in turn: a channel count that differs from the microphones, half
    // a hop, a length not divisible by the channel count, and an empty block. None of them counts
    // as a block or raises engineMapReady.
    EXPECT_FALSE(engine.processBlock(SampleBlock{samples, 32}));                    // channels
    EXPECT_FALSE(engine.processBlock(SampleBlock{{samples.data(), 16 * 512}, 16})); // hop
    EXPECT_FALSE(engine.processBlock(SampleBlock{{samples.data(), 16 * 1024 - 3}, 16}));
    EXPECT_FALSE(engine.processBlock(SampleBlock{{}, 16}));
    EXPECT_EQ(engine.blockCount(), 0);
    EXPECT_EQ(listener.maps, 0);
    EXPECT_TRUE(engine.processBlock(SampleBlock{samples, 16}));
    EXPECT_EQ(engine.blockCount(), 1);
    EXPECT_EQ(listener.maps, 1);
}

TEST(AcousticEngine, OverlapDivisorFourCompletesAFrameEveryFourthBlock) {
    EngineSettings settings = test::smallSettings();
    settings.frameSize = 4096;
    settings.overlapDivisor = 4;
    AcousticEngine engine;
    ASSERT_TRUE(engine.install(settings, test::micsOf(16)));
    // The hop is 4096/4 = 1024, the FFT length is twice the frame, and the map rate is 48000/1024
    // = 46.875 Hz.
    EXPECT_EQ(engine.frame().hop, 1024);
    EXPECT_EQ(engine.frame().fftLength, 8192);
    EXPECT_NEAR(engine.frame().mapRate_hz, 46.875, 1e-9);
    std::vector<int32_t> samples(16 * 1024, 0);
    std::vector<bool> complete;
    for (int i = 0; i < 8; ++i) {
        engine.processBlock(SampleBlock{samples, 16});
        complete.push_back(engine.frameComplete());
    }
    // Four hops of 1024 fill a 4096-sample frame, so frames complete at blocks 4 and 8.
    EXPECT_EQ(complete, (std::vector<bool>{false, false, false, true, false, false, false, true}));
}

TEST(AcousticEngine, OneAndTwoThreadsGiveTheSameMap) {
    std::vector<std::vector<float>> maps;
    for (int threads : {1, 2}) {
        WorkerPool pool;
        pool.create(threads);
        AcousticEngine engine(EngineHooks{&pool});
        ASSERT_TRUE(engine.install(test::smallSettings(), test::micsOf(48)));
        scene::SceneBlocks blocks(
            test::sceneFor(engine, {{test::positionOf(engine, {40, 30}), scene::noiseSignal(4)}},
                           0.001),
            engine.frame().hop);
        test::feed(engine, blocks);
        maps.emplace_back(engine.map(), engine.map() + engine.mapWidth() * engine.mapHeight());
    }
    // The tolerance is relative to the map's peak, which allows small differences in summation
    // order between the thread counts.
    const float scale = *std::max_element(maps[0].begin(), maps[0].end());
    for (size_t p = 0; p < maps[0].size(); ++p) {
        ASSERT_NEAR(maps[0][p], maps[1][p], 1e-5f * scale) << p;
    }
}

TEST(AcousticEngine, HistoryHoldsTheLastFrameOfEveryChannel) {
    EngineSettings settings = test::smallSettings();
    settings.overlapDivisor = 4; // hop 256 of a 1024-sample frame
    AcousticEngine engine;
    ASSERT_TRUE(engine.install(settings, test::micsOf(16)));
    std::vector<int32_t> samples(16 * 256);
    for (int block = 0; block < 5; ++block) {
        for (int t = 0; t < 256; ++t) {
            for (int c = 0; c < 16; ++c) {
                // Each value encodes its absolute sample index times 1000 plus its channel, so any
                // copied value shows where it came from.
                samples[size_t(t) * 16 + size_t(c)] = (block * 256 + t) * 1000 + c;
            }
        }
        ASSERT_TRUE(engine.processBlock(SampleBlock{samples, 16}));
    }
    std::vector<float> history(1024);
    // 5 blocks × 256 = 1280 samples, so the last 1024-sample frame spans samples 256 to 1279.
    ASSERT_TRUE(engine.copyHistory(3, history.data(), 1024));
    // Samples 256 .. 1279 of channel 3, scaled to full scale 1.0.
    EXPECT_FLOAT_EQ(history[0], float((256 * 1000 + 3) * double(kSampleToFloat)));
    EXPECT_FLOAT_EQ(history[1023], float((1279 * 1000 + 3) * double(kSampleToFloat)));
    // Channel 16 is out of range for 16 microphones, and 1025 exceeds the frame length.
    EXPECT_FALSE(engine.copyHistory(16, history.data(), 10));
    EXPECT_FALSE(engine.copyHistory(0, history.data(), 1025));
}

struct LevelRecorder final : LevelTrackSink {
    bool recording = true;
    std::vector<float> levels;
    bool levelRecording() const override { return recording; }
    void levelBlock(float rms) override { levels.push_back(rms); }
};

TEST(AcousticEngine, LevelTrackGetsTheRmsOfMicrophoneZeroPerLevelBlock) {
    LevelRecorder recorder;
    EngineSettings settings = test::smallSettings(96000);
    AcousticEngine engine(EngineHooks{nullptr, nullptr, &recorder});
    ASSERT_TRUE(engine.install(settings, test::micsOf(16)));
    // A square wave of ±2^29 (0.25 of full scale) on microphone 0 only.
    std::vector<int32_t> samples(16 * 1024, 0);
    for (int t = 0; t < 1024; ++t) {
        // The wave flips every 8 samples. A square wave's RMS equals its amplitude, 2^29 / 2^31 =
        // 0.25.
        samples[size_t(t) * 16] = (t / 8) % 2 == 0 ? (1 << 29) : -(1 << 29);
    }
    for (int block = 0; block < 5; ++block) {
        engine.processBlock(SampleBlock{samples, 16});
    }
    // 96 kHz: level blocks of 2048 samples, which span two engine blocks.
    ASSERT_EQ(recorder.levels.size(), 2u);
    EXPECT_NEAR(recorder.levels[0], 0.25f, 1e-5f);
    recorder.recording = false;
    // Six blocks are 6144 samples, exactly three level blocks of 2048, yet nothing is delivered
    // while recording is off.
    engine.processBlock(SampleBlock{samples, 16});
    EXPECT_EQ(recorder.levels.size(), 2u);
}

TEST(AcousticEngine, OverloadIsReportedAfterTheQuietStartAndAtMostOncePerFourSeconds) {
    RecordingListener listener;
    // 0.1 s per clock reading: a 1024-sample block (21 ms at 48 kHz) seems to
    // take 0.1 s, far behind real time.
    SteppingClock clock(platform::kTicksPerSecond / 10);
    AcousticEngine engine(EngineHooks{nullptr, &listener, nullptr, &clock});
    listener.engine = &engine;
    ASSERT_TRUE(engine.install(test::smallSettings(), test::micsOf(16)));
    std::vector<int32_t> samples(16 * 1024, 0);
    for (int block = 0; block < 100; ++block) {
        engine.processBlock(SampleBlock{samples, 16});
    }
    // About 1024/48000 s of audio is processed per 0.1 s, a ratio of roughly 0.21.
    EXPECT_LT(engine.realTimeRatio(), 1.0);
    // Install reads the clock once (deadline at +5 s); each block reads it
    // twice (0.2 s): the deadline passes at block 25, the hold-off is 4 s.
    ASSERT_GE(listener.overloads, 3);
    EXPECT_GE(listener.overloadBlocks.front(), 21);
    for (size_t i = 1; i < listener.overloadBlocks.size(); ++i) {
        EXPECT_GE(listener.overloadBlocks[i] - listener.overloadBlocks[i - 1], 20);
    }
}

TEST(AcousticEngine, FastProcessingReportsNoOverload) {
    RecordingListener listener;
    // Each block seems to take 0.1 ms against 21 ms of audio, a ratio near 213.
    SteppingClock clock(1000); // 0.1 ms per reading
    AcousticEngine engine(EngineHooks{nullptr, &listener, nullptr, &clock});
    ASSERT_TRUE(engine.install(test::smallSettings(), test::micsOf(16)));
    std::vector<int32_t> samples(16 * 1024, 0);
    for (int block = 0; block < 60; ++block) {
        engine.processBlock(SampleBlock{samples, 16});
    }
    EXPECT_GT(engine.realTimeRatio(), 10.0);
    EXPECT_EQ(listener.overloads, 0);
    // A full input FIFO is an overload even when processing is fast; but the
    // quiet start (5 s after install) is not over yet on this clock.
    engine.setInputFifoFill(100.0);
    engine.processBlock(SampleBlock{samples, 16});
    // 61 blocks advance the clock by only about 12 ms, far short of the 5 s quiet start.
    EXPECT_EQ(listener.overloads, 0);
}

// runStages always fails, while realTimeRatio claims fast processing, so only the failure itself
// can cause the fallback.
class FailingBackend final : public GpuBackend {
public:
    bool runStages(const CrossCorrelator&, const BlackHoleRecords*, float*) override {
        return false;
    }
    double realTimeRatio() const override { return 5.0; }
};

TEST(AcousticEngine, FailingGpuBackendIsReleasedAndTheCpuCarriesOn) {
    RecordingListener listener;
    AcousticEngine engine(EngineHooks{nullptr, &listener});
    ASSERT_TRUE(engine.install(test::smallSettings(), test::micsOf(16)));
    // The test expects no OpenCL back-end to install here, so the failing one is attached by hand.
    EXPECT_FALSE(engine.installOpenCl());
    EXPECT_FALSE(engine.hasGpuBackend(GpuKind::OpenCl));
    engine.selectGpu(GpuKind::Cuda, true); // no CUDA back-end: selection cleared
    engine.attachGpuBackend(GpuKind::OpenCl, std::make_unique<FailingBackend>());
    engine.selectGpu(GpuKind::OpenCl, true);
    scene::SceneBlocks blocks(
        test::sceneFor(engine, {{test::positionOf(engine, {60, 20}), scene::noiseSignal(5)}}),
        engine.frame().hop);
    test::feed(engine, blocks);
    // The failure is reported once, and the back-end is dropped and deselected. The CPU still
    // places the peak within one cell of the source.
    EXPECT_EQ(listener.gpuFailures, 1);
    EXPECT_FALSE(engine.hasGpuBackend(GpuKind::OpenCl));
    EXPECT_FALSE(engine.gpuSelected(GpuKind::OpenCl));
    EXPECT_FALSE(engine.gpuSelected(GpuKind::Cuda));
    EXPECT_TRUE(test::withinOneCell(test::cellOf(engine, test::mapPeak(engine)), {60, 20}));
}

TEST(AcousticEngine, ResetStateForgetsThePastSignal) {
    AcousticEngine engine;
    ASSERT_TRUE(engine.install(test::smallSettings(), test::micsOf(16)));
    scene::SceneBlocks blocks(
        test::sceneFor(engine, {{test::positionOf(engine, {50, 25}), scene::noiseSignal(6)}}),
        engine.frame().hop);
    test::feed(engine, blocks);
    // After a noisy scene, one silent block must give an all-zero map, so nothing of the earlier
    // signal may survive the reset.
    engine.resetState();
    std::vector<int32_t> silence(16 * 1024, 0);
    engine.processBlock(SampleBlock{silence, 16});
    for (int p = 0; p < engine.mapWidth() * engine.mapHeight(); ++p) {
        ASSERT_EQ(engine.map()[p], 0.0f) << p;
    }
}

TEST(AcousticEngine, UserInterfaceEditsWhileBlocksAreProcessed) {
    WorkerPool pool;
    pool.create(2);
    AcousticEngine engine(EngineHooks{&pool});
    ASSERT_TRUE(engine.install(test::smallSettings(), test::micsOf(16)));
    scene::SceneBlocks blocks(
        test::sceneFor(engine, {{test::positionOf(engine, {30, 30}), scene::noiseSignal(8)}}),
        engine.frame().hop);
    std::atomic<bool> done{false};
    std::thread ui([&] {
        std::vector<float> history(1024);
        for (int i = 0; !done.load(); ++i) {
            // Positions cycle through 0 to 0.49, and removals trail placements by 25 steps, so
            // holes are both added and deleted on the same spots while blocks run.
            engine.blackHoles().place(0.01f * float(i % 50), 0.1f, i % 2 == 0,
                                      BlackHoleSize::Medium);
            engine.blackHoles().remove(0.01f * float((i + 25) % 50), 0.1f);
            engine.setBand(float(100 * (i % 10)), 12000.0f);
            engine.setZetaMode(i % 3 == 0);
            engine.copyHistory(i % 16, history.data(), 1024);
            if (i % 7 == 0) {
                engine.resetState();
            }
        }
    });
    for (int block = 0; block < 20; ++block) {
        ASSERT_TRUE(engine.processBlock(blocks.next()));
    }
    // The thread is stopped and joined before the block count is checked.
    done.store(true);
    ui.join();
    EXPECT_EQ(engine.blockCount(), 20);
}

} // namespace
} // namespace sonavirex::engine
