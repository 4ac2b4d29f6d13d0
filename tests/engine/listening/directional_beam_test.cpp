// The directional beam: at a point equidistant from every microphone it is
// the plain average of the spectra; a bin that only one microphone carries
// fails the coherence gate; on a synthesised scene it passes the source it
// is steered at and attenuates one elsewhere (the attenuation is printed).

#include "engine/listening/directional_beam.h"
#include "listening_test_support.h"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

namespace sonavirex::engine {
namespace {

// Samples in each microphone window, which is also the FFT length given to the input and the beam;
// kRate is the sample rate in Hz.
constexpr int kN = 1024;
constexpr int kRate = 48000;

// Places the microphones evenly on a circle of the given radius in the z = 0 plane; firstZ lifts
// microphone 0 alone, so only a non-zero firstZ breaks the equal distance to points on the z axis.
std::vector<array::MicPosition> ring(int mics, float radius, float firstZ = 0.0f) {
    std::vector<array::MicPosition> p;
    for (int i = 0; i < mics; ++i) {
        const double a = 2.0 * std::numbers::pi * i / mics;
        p.push_back(array::MicPosition{float(radius * std::cos(a)), float(radius * std::sin(a)),
                                       i == 0 ? firstZ : 0.0f});
    }
    return p;
}

// Each microphone's window filled by signal(mic, t).
template <typename Signal>
void fill(MicInput& input, int mics, Signal signal) {
    // One buffer is refilled for each microphone, and spectra are computed only after every
    // channel has its window.
    std::vector<float> samples(kN);
    for (int j = 0; j < mics; ++j) {
        for (int t = 0; t < kN; ++t) {
            samples[size_t(t)] = signal(j, t);
        }
        input.append(j, samples.data(), kN);
    }
    input.computeSpectra(nullptr);
}

struct BeamRig {
    MicArrayGeometry geometry;
    MicInput input;
    DirectionalBeam beam;
    // The builds follow their dependencies: the beam is built from the geometry and from the
    // input's window.
    explicit BeamRig(const std::vector<array::MicPosition>& mics) {
        EXPECT_TRUE(geometry.build(mics));
        EXPECT_TRUE(input.build(kN, int(mics.size()), kRate, 1));
        EXPECT_TRUE(beam.build(geometry, kN, kRate, 343.0f, input.window()));
    }
};

TEST(DirectionalBeam, EquidistantPointIsThePlainAverage) {
    const int mics = 8;
    BeamRig rig(ring(mics, 0.2f));
    // Different but coherent-enough signals: the same tone plus a little
    // per-microphone variation.
    fill(rig.input, mics, [](int j, int t) {
        return float(0.2 * std::sin(2.0 * std::numbers::pi * 40.0 * t / kN) +
                     0.01 * std::sin(0.37 * t * (j + 1)));
    });
    // Every microphone is equally far from a point on the ring's axis, so every delay is zero.
    rig.beam.steerAt(array::MicPosition{0.0f, 0.0f, 1.5f});
    rig.beam.compute(rig.input);
    for (int j = 0; j < mics; ++j) {
        EXPECT_NEAR(rig.beam.delaySamples(j), 0.0f, 1e-3f);
        EXPECT_EQ(rig.beam.integerDelay(j), 0);
    }
    int passed = 0;
    // Bin 0 and bin kN/2 are left out, and only the bins the beam passed are compared.
    for (int k = 1; k < kN / 2; ++k) {
        if (!rig.beam.passedBins()[k]) {
            continue;
        }
        ++passed;
        float re = 0.0f, im = 0.0f;
        for (int j = 0; j < mics; ++j) {
            re += rig.input.channel(j).spectrumRe[size_t(k)];
            im += rig.input.channel(j).spectrumIm[size_t(k)];
        }
        // The tolerance is 1e-4 of the mean absolute sum plus 1e-6, so near-zero bins still have
        // some room.
        const float scale = 1e-4f * (std::fabs(re) + std::fabs(im)) / mics + 1e-6f;
        EXPECT_NEAR(rig.beam.spectrumRe()[k], re / mics, scale) << "bin " << k;
        EXPECT_NEAR(rig.beam.spectrumIm()[k], im / mics, scale) << "bin " << k;
    }
    // The 40-cycle tone, which every microphone shares, must pass.
    EXPECT_TRUE(rig.beam.passedBins()[40]);
    EXPECT_GT(passed, 0);
}

TEST(DirectionalBeam, ABinOnlyOneMicrophoneCarriesFailsTheGate) {
    const int mics = 8;
    // Microphone 0 a millimetre nearer the point: the reference.
    BeamRig rig(ring(mics, 0.2f, 0.001f));
    // Bin 100 carries a tone on microphone 0 only; bin 40 carries one on every microphone.
    const int lone = 100;
    const int shared = 40;
    fill(rig.input, mics, [&](int j, int t) {
        const double w = 2.0 * std::numbers::pi / kN;
        return float(0.2 * std::sin(w * shared * t) +
                     (j == 0 ? 0.2 * std::sin(w * lone * t) : 0.0));
    });
    rig.beam.steerAt(array::MicPosition{0.0f, 0.0f, 1.5f});
    rig.beam.compute(rig.input);
    ASSERT_EQ(rig.beam.referenceMic(), 0);
    EXPECT_FALSE(rig.beam.passedBins()[lone]);
    // A bin that fails the gate holds kSilencedBin in both its real and imaginary parts.
    EXPECT_EQ(rig.beam.spectrumRe()[lone], DirectionalBeam::kSilencedBin);
    EXPECT_EQ(rig.beam.spectrumIm()[lone], DirectionalBeam::kSilencedBin);
    EXPECT_TRUE(rig.beam.passedBins()[shared]);
    // The DC and Nyquist bins come out as zero.
    EXPECT_EQ(rig.beam.spectrumRe()[0], 0.0f);
    EXPECT_EQ(rig.beam.spectrumRe()[kN / 2], 0.0f);
}

// Beam power over microphone 0's power, summed over frames, with one source.
double beamGain(test::GridCell source, test::GridCell steer, int* sinkCalls = nullptr) {
    // Builds a 32-microphone engine with directional listening steered at the steer cell and plays
    // a noise source at the source cell. Over 12 frames it sums the power in bins 1 to half-1,
    // both of the beam and of microphone 0.
    test::CapturingSink sink;
    WorkerPool pool;
    pool.create(2);
    EngineHooks hooks;
    hooks.pool = &pool;
    hooks.listeningSink = &sink;
    AcousticEngine engine(hooks);
    EXPECT_TRUE(engine.install(test::smallSettings(), test::micsOf(32)));
    engine.listening().select(kListenDirectional);
    engine.listening().setListeningPoint(test::micPositionOf(engine, steer));
    scene::SceneBlocks blocks(
        test::sceneFor(engine, {{test::positionOf(engine, source), scene::noiseSignal(4)}}),
        engine.frame().hop);
    test::feed(engine, blocks);
    double beam = 0.0;
    double mic = 0.0;
    const int half = engine.frame().fftLength / 2;
    test::runFrames(engine, blocks, 12, [&] {
        const MicChannel& ch = engine.micInput().channel(0);
        beam += test::bandPower(engine.listening().beam().spectrumRe(),
                                engine.listening().beam().spectrumIm(), 1, half - 1);
        mic += test::bandPower(ch.spectrumRe.data(), ch.spectrumIm.data(), 1, half - 1);
    });
    // Each sink call carries half an FFT length of samples.
    if (sinkCalls != nullptr) {
        *sinkCalls = sink.calls;
        EXPECT_EQ(sink.samples.size(), size_t(sink.calls) * size_t(half));
    }
    // Dividing by microphone 0's power removes the source's own level from the gain.
    return beam / mic;
}

TEST(DirectionalBeam, PassesTheSourceItIsSteeredAtAndAttenuatesAnother) {
    const test::GridCell target{24, 20};
    const test::GridCell other{72, 34};
    int calls = 0;
    const double passed = beamGain(target, target, &calls);
    const double leaked = beamGain(other, target);
    // Both gains share the same normalisation, so their ratio reflects only where the source lies
    // relative to the steering point.
    const double attenuation = test::decibels(passed / leaked);
    std::printf("directional beam, 32 microphones: on-target %.1f dB, second source "
                "attenuated by %.1f dB\n",
                test::decibels(passed), attenuation);
    // On target, the beam may lose less than 3 dB against microphone 0, and the off-target source
    // must come out more than 10 dB lower.
    EXPECT_GT(test::decibels(passed), -3.0);
    EXPECT_GT(attenuation, 10.0);
    EXPECT_GT(calls, 0) << "the beam's frames reach the sink";
}

} // namespace
} // namespace sonavirex::engine
