/*
 * Checks the emulator's scene renderer: settings from twoMicScene go into a SceneSignal, which
 * reports ok(), is prepared with a sample rate and channel count, then renders interleaved 32-bit
 * frames from any absolute frame index. Output is compared with delayed closed-form tones, with
 * 1/r levels, across block splits and seeds, and with silence for refused positions.
 */
#include "array/signal/source_geometry.h"
#include "device/emulator/scene_signal.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

namespace sonavirex::device {
namespace {

using array::TestSignal;
using array::TestSignalKind;

std::vector<int32_t> render(SceneSignal& scene, uint64_t first, int frames, int channels) {
    // Frames are interleaved, so channel k of frame f sits at f * channels + k, as the tests index
    // it.
    std::vector<int32_t> out(static_cast<size_t>(frames * channels));
    scene.render(first, frames, out.data());
    return out;
}

// Two microphones on the axis; a tone source 1 m and 1 m + 7 samples away.
SceneSettings twoMicScene(double extra_samples, bool attenuation) {
    const double fs = 48000.0;
    const double c = 343.0;
    SceneSettings s;
    s.speed_of_sound = c;
    s.attenuation = attenuation;
    // The second mic lies extra_samples of travel farther from the source at z = 1 m: 7 gives 7 *
    // 343 / 48000 ≈ 0.050 m.
    s.mics = {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, static_cast<float>(-extra_samples * c / fs)}};
    SceneSource source;
    source.signal = array::TestSignal{array::TestSignalKind::Tone, 1000.0, 0, 1, 0.5, 1};
    source.path.start = {0.0, 0.0, 1.0};
    s.sources = {source};
    return s;
}

TEST(SceneSignal, FartherMicrophoneHearsTheToneLaterByTheTravelTime) {
    for (double extra : {7.0, 7.37}) {
        SCOPED_TRACE(extra);
        SceneSignal scene(twoMicScene(extra, false));
        ASSERT_TRUE(scene.ok());
        scene.prepare(48000.0, 2);
        const auto out = render(scene, 10000, 600, 2);
        // 48000 / 343 ≈ 139.94 samples is not whole, so even mic 0 needs a fractional delay; 7.37
        // makes the extra one fractional too.
        const double delay0 = 1.0 / 343.0 * 48000.0;
        double worst = 0.0;
        for (int f = 0; f < 600; ++f) {
            const double t = 10000.0 + f;
            const double expected0 = 0.5 * std::sin(2 * M_PI * 1000.0 * (t - delay0) / 48000.0);
            const double expected1 =
                0.5 * std::sin(2 * M_PI * 1000.0 * (t - delay0 - extra) / 48000.0);
            worst =
                std::max(worst, std::fabs(out[static_cast<size_t>(2 * f)] / 8388607.0 - expected0));
            worst = std::max(
                worst, std::fabs(out[static_cast<size_t>(2 * f + 1)] / 8388607.0 - expected1));
        }
        EXPECT_LT(worst, 1e-3);
    }
}

TEST(SceneSignal, AttenuationFollowsOneOverR) {
    SceneSignal scene(twoMicScene(140.0, true)); // second microphone about 2 m away
    scene.prepare(48000.0, 2);
    const auto out = render(scene, 0, 4800, 2);
    double peak0 = 0, peak1 = 0;
    // Starting at frame 1000 skips the silence before arrival, about 140 and 280 frames, so both
    // peaks come from the steady tone.
    for (int f = 1000; f < 4800; ++f) {
        peak0 = std::max(peak0, std::fabs(double(out[static_cast<size_t>(2 * f)])));
        peak1 = std::max(peak1, std::fabs(double(out[static_cast<size_t>(2 * f + 1)])));
    }
    // 140 samples add 140 * 343 / 48000 ≈ 1.0004 m, so r1 ≈ 2.0004 and the expected peak ratio is
    // about 0.4999.
    const double r1 = 1.0 + 140.0 * 343.0 / 48000.0;
    EXPECT_NEAR(peak1 / peak0, 1.0 / r1, 0.01);
}

TEST(SceneSignal, SameSeedSameSamplesWhateverTheBlockSizes) {
    SceneSettings s = twoMicScene(3.2, true);
    s.noise_level = 1e-3;
    s.sources[0].signal.kind = array::TestSignalKind::SpeechLike;
    s.sources[0].path.kind = SourcePath::Kind::Circle;
    s.sources[0].path.radius_m = 0.5;
    s.sources[0].path.period_s = 0.1;
    SceneSignal a(s), b(s);
    a.prepare(48000.0, 2);
    b.prepare(48000.0, 2);
    // Noise, a speech-like signal and a moving source all depend on time; 50 blocks of 21 frames
    // cover the same 1050 frames.
    const auto whole = render(a, 5000, 1050, 2);
    std::vector<int32_t> pieces;
    for (int i = 0; i < 50; ++i) {
        const auto part = render(b, 5000 + 21 * i, 21, 2);
        pieces.insert(pieces.end(), part.begin(), part.end());
    }
    EXPECT_EQ(whole, pieces);
    s.seed = 2;
    SceneSignal c(s);
    c.prepare(48000.0, 2);
    EXPECT_NE(render(c, 5000, 1050, 2), whole);
}

TEST(SceneSignal, RefusesPositionsThatAreNotFiniteOrAbsurd) {
    for (double bad : {std::nan(""), double(INFINITY), 1e6}) {
        SceneSettings s = twoMicScene(1.0, true);
        s.sources[0].path.start.x = bad;
        SceneSignal scene(s);
        EXPECT_FALSE(scene.ok());
        // A refused scene still accepts prepare and render and must give only zero samples.
        scene.prepare(48000.0, 2);
        for (int32_t v : render(scene, 0, 100, 2)) {
            ASSERT_EQ(v, 0);
        }
    }
    EXPECT_TRUE(array::isUsableSourcePosition({999.0, -999.0, 0.0}));
}

} // namespace
} // namespace sonavirex::device
