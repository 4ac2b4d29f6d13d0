// The listening stage inside the engine: raw-channel samples reach the sink
// with the listening gain, a deleted microphone that is still selected
// yields silence, the demixing update honours its interval (with the forced
// update after a move), and values a user types never make the stages
// produce NaN.

#include "listening_test_support.h"
#include "support/manual_tick_source.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace sonavirex::engine {
namespace {

// Sink, listener, clock and pool are declared before the engine, so they are constructed before
// engine(hooks()) takes their addresses. The pool's workers are created afterwards, in the
// constructor body, and only then does install set up a 16-microphone array.
struct Rig {
    test::CapturingSink sink;
    test::CountingListener listener;
    sonavirex::test::ManualTickSource clock;
    WorkerPool pool;
    AcousticEngine engine;
    std::unique_ptr<scene::SceneBlocks> blocks;
    explicit Rig(int threads = 2) : engine(hooks()) {
        pool.create(threads);
        EXPECT_TRUE(engine.install(test::smallSettings(), test::micsOf(16)));
    }
    // Wires each test double into the hooks: the sink receives output samples, the listener counts
    // changes, and the manual clock supplies time.
    EngineHooks hooks() {
        EngineHooks h;
        h.pool = &pool;
        h.listeningSink = &sink;
        h.listeningListener = &listener;
        h.clock = &clock;
        return h;
    }
    // Replaces any previous scene; noise is passed to sceneFor along with the sources.
    void play(std::vector<scene::PointSource> sources, double noise = 0.0005) {
        blocks = std::make_unique<scene::SceneBlocks>(
            test::sceneFor(engine, std::move(sources), noise), engine.frame().hop);
    }
    array::MicPosition at(test::GridCell cell) const { return test::micPositionOf(engine, cell); }
    array::Position3 source(test::GridCell cell) const { return test::positionOf(engine, cell); }
};

TEST(RawChannelListening, EveryBlockOfTheChannelReachesTheSinkScaled) {
    Rig rig;
    rig.play({{rig.source({40, 20}), scene::noiseSignal(9)}});
    ListeningStage& l = rig.engine.listening();
    ASSERT_TRUE(l.setSpeakerGain(0.01f));
    l.select(kListenRawChannelBase + 3);
    const float factor = 0.01f * ListeningOutput::kOutputGain * kListeningFullScale * 0.25f;
    for (int b = 0; b < 3; ++b) {
        const SampleBlock block = rig.blocks->next();
        std::vector<int32_t> expected;
        // Each expected sample is channel 3's raw sample converted with kSampleToFloat, multiplied
        // by factor and rounded to nearest with lrint.
        for (int t = 0; t < block.hop(); ++t) {
            const float x = float(block.at(t, 3)) * kSampleToFloat;
            expected.push_back(int32_t(std::lrint(x * factor)));
        }
        // Cleared before each block so that only that block's output is compared.
        rig.sink.samples.clear();
        rig.engine.processBlock(block);
        EXPECT_EQ(rig.sink.samples, expected) << "block " << b;
    }
    // A channel the array does not have plays nothing.
    l.select(kListenRawChannelBase + 40);
    rig.sink.samples.clear();
    rig.engine.processBlock(rig.blocks->next());
    EXPECT_TRUE(rig.sink.samples.empty());
}

TEST(VirtualMicListening, ADeletedMicrophoneStillSelectedIsSilence) {
    Rig rig;
    rig.play({{rig.source({30, 20}), scene::noiseSignal(2)}});
    ListeningStage& l = rig.engine.listening();
    // The virtual microphone is added under identifier 6, and this call returns 0; selection goes
    // by the identifier.
    ASSERT_EQ(l.addVirtualMic(6, rig.at({30, 20})), 0);
    l.select(kListenVirtualMicBase + 6);
    const int half = rig.engine.frame().fftLength / 2;
    test::runFrames(rig.engine, *rig.blocks, 4, [] {});
    // Each frame delivers half an FFT length to the sink, so 4 frames give 4·half samples, and
    // some of them must be non-zero.
    ASSERT_EQ(rig.sink.samples.size(), size_t(4 * half));
    EXPECT_TRUE(std::any_of(rig.sink.samples.begin(), rig.sink.samples.end(),
                            [](int32_t v) { return v != 0; }));
    ASSERT_TRUE(l.deleteVirtualMic(6));
    // Deleting the microphone leaves the selection on the removed identifier, which must then
    // produce zeros at the same rate.
    EXPECT_EQ(l.selection(), kListenVirtualMicBase + 6);
    rig.sink.samples.clear();
    test::runFrames(rig.engine, *rig.blocks, 3, [] {});
    EXPECT_EQ(rig.sink.samples, std::vector<int32_t>(size_t(3 * half), 0));
}

TEST(VirtualMicListening, TheDemixingUpdateHonoursItsIntervalExceptAfterAMove) {
    Rig rig;
    rig.play({{rig.source({30, 20}), scene::noiseSignal(2)}});
    ListeningStage& l = rig.engine.listening();
    // 1000 ms between demixing updates.
    ASSERT_TRUE(l.setParameter(ListeningParameter::GssUpdateInterval, 1000));
    ASSERT_EQ(l.addVirtualMic(0, rig.at({30, 20})), 0);
    std::vector<int64_t> updateTimes_ms;
    int64_t elapsed_ms = 0;
    int64_t updates = 0;
    const int changesBefore = rig.listener.changes;
    // The manual clock moves only when the test advances it, by 100 ms after each frame, so frame
    // f runs at f·100 ms.
    for (int frame = 0; frame < 40; ++frame) { // 100 ms apart: 4 s
        if (frame == 25) {
            ASSERT_TRUE(l.moveVirtualMic(0, rig.at({31, 21})));
        }
        test::runFrames(rig.engine, *rig.blocks, 1, [] {});
        if (l.demixingUpdates() != updates) {
            updates = l.demixingUpdates();
            updateTimes_ms.push_back(elapsed_ms);
        }
        rig.clock.advanceMs(100);
        elapsed_ms += 100;
    }
    // First frame, then once a second; the move at 2.5 s brings the next
    // update to 0.2 s after the one before it (2.0 s), so it runs at once.
    EXPECT_EQ(updateTimes_ms, (std::vector<int64_t>{0, 1000, 2000, 2500, 3500}));
    // Across the 40 frames, the listener sees exactly one change.
    EXPECT_EQ(rig.listener.changes, changesBefore + 1);

    // "fast": every frame.
    ASSERT_TRUE(l.setParameter(ListeningParameter::GssUpdateInterval, 0));
    const int64_t before = l.demixingUpdates();
    test::runFrames(rig.engine, *rig.blocks, 3, [] {});
    // With an interval of 0, each of the 3 frames brings an update.
    EXPECT_EQ(l.demixingUpdates(), before + 3);
}

TEST(ListeningParameters, NonFiniteValuesAreRefusedAndOthersClamped) {
    Rig rig(1);
    ListeningStage& l = rig.engine.listening();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        ListeningParameter parameter;
        double typed;
        double stored;
    };
    // In these cases, a typed value outside the range is stored as the nearer limit: GssMu 5
    // becomes 0.01 and -1 becomes 0. Values inside the range can also be rounded, so an interval
    // of 749.6 becomes 750 and McraL 3.4 becomes 3.
    const Case cases[] = {
        {ListeningParameter::GssMu, 0.002, 0.002},
        {ListeningParameter::GssMu, 5.0, 0.01},
        {ListeningParameter::GssMu, -1.0, 0.0},
        {ListeningParameter::GssLambda, 1e9, 100.0},
        {ListeningParameter::GssUpdateInterval, 99999, 2000},
        {ListeningParameter::GssUpdateInterval, -5, 0},
        {ListeningParameter::GssUpdateInterval, 749.6, 750},
        {ListeningParameter::PostFilterDelta, 0.1, 0.5},
        {ListeningParameter::PostFilterDelta, 5000, 1000},
        {ListeningParameter::PostFilterGamma, 1.5, 1.0},
        {ListeningParameter::PostFilterAlphaPMin, -0.5, 0.0},
        {ListeningParameter::McraDelta, 0.0, 0.001},
        {ListeningParameter::McraL, 0.0, 1.0},
        {ListeningParameter::McraL, 3.4, 3.0},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(l.setParameter(c.parameter, c.typed));
        EXPECT_NEAR(l.parameter(c.parameter), c.stored, 1e-6) << int(c.parameter);
        // NaN and -inf are refused and leave the stored value as it was.
        EXPECT_FALSE(l.setParameter(c.parameter, nan));
        EXPECT_FALSE(l.setParameter(c.parameter, -inf));
        EXPECT_NEAR(l.parameter(c.parameter), c.stored, 1e-6) << "unchanged";
    }
    EXPECT_FALSE(l.setSpeakerGain(float(nan)));
    EXPECT_TRUE(l.setSpeakerGain(50.0f));
    // A speaker gain above the range is clamped to 10.
    EXPECT_EQ(l.speakerGain(), 10.0f);
    // A listening point with an infinite coordinate is refused.
    EXPECT_FALSE(l.setListeningPoint(array::MicPosition{0.0f, float(inf), 2.0f}));
}

TEST(ListeningParameters, ExtremeSettingsKeepEveryOutputFinite) {
    // The most aggressive values the ranges allow, on a loud scene, on
    // silence and on a source placed exactly on a virtual microphone.
    const std::pair<ListeningParameter, double> extremes[] = {
        {ListeningParameter::GssMu, 1.0},
        {ListeningParameter::GssLambda, 0.0},
        {ListeningParameter::PostFilterAlphaS, 1},
        {ListeningParameter::PostFilterEta, 1},
        {ListeningParameter::PostFilterGamma, 1},
        {ListeningParameter::PostFilterDelta, 0},
        {ListeningParameter::PostFilterAlphaPMin, 0},
        {ListeningParameter::McraAlphaD, 0},
        {ListeningParameter::McraAlphaS, 0},
        {ListeningParameter::McraDelta, 1}};
    // Each level gets its own rig; the 0.0 level, together with zero scene noise, is the silent
    // case.
    for (const double level : {0.0, 0.25, 1.0}) {
        Rig rig;
        array::TestSignal loud = scene::noiseSignal(5, level);
        rig.play(
            {{rig.source({30, 20}), loud}, {rig.source({60, 30}), scene::noiseSignal(6, level)}},
            0.0);
        ListeningStage& l = rig.engine.listening();
        for (const auto& [parameter, value] : extremes) {
            ASSERT_TRUE(l.setParameter(parameter, value));
        }
        // Virtual microphone 0 sits on the first source, and the listening point is set to the
        // same cell, the exact-hit case; microphone 2 sits away from both sources.
        ASSERT_EQ(l.addVirtualMic(0, rig.at({30, 20})), 0);
        ASSERT_EQ(l.addVirtualMic(1, rig.at({60, 30})), 1);
        ASSERT_EQ(l.addVirtualMic(2, rig.at({10, 5})), 2);
        l.select(kListenDirectional);
        l.setListeningPoint(rig.at({30, 20}));
        const int n = rig.engine.frame().fftLength;
        // On each frame, the first n/2 values of every filtered and separated output, and of the
        // beam's output, must be finite.
        test::runFrames(rig.engine, *rig.blocks, 30, [&] {
            for (int32_t id = 0; id < 3; ++id) {
                ASSERT_TRUE(test::allFinite(l.filteredOutput(id)->output(), n / 2))
                    << "level " << level;
                ASSERT_TRUE(test::allFinite(l.separatedOutput(id)->output(), n / 2));
            }
            ASSERT_TRUE(test::allFinite(l.beam().output().output(), n / 2));
        });
    }
}

} // namespace
} // namespace sonavirex::engine
