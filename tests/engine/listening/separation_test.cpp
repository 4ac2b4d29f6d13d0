// Separation and post-filter on a synthesised scene. Two sources play in
// disjoint bands (sweeps over 500-1500 Hz and 3000-5000 Hz), so the power of
// an output in each band tells how much of each source it holds: the
// signal-to-interference ratio of every output is measured at a microphone,
// through the directional beam, after separation and after the post-filter,
// and printed.

#include "engine/listening/complex_matrix_ops.h"
#include "engine/listening/source_separation.h"
#include "listening_test_support.h"

#include <complex>

#include <gtest/gtest.h>

namespace sonavirex::engine {
namespace {

using test::GridCell;

// The source cells; the virtual microphones sit on them too.
constexpr GridCell kCellA{24, 20};
constexpr GridCell kCellB{72, 34};
// Bins of N = 2048 at 48 kHz (23.4 Hz each), inside each sweep's band.
constexpr int kBandA[2] = {24, 60};
constexpr int kBandB[2] = {132, 210};

// A sweep from `from` to `to` Hz, repeating every `period` seconds, at level 0.25.
array::TestSignal sweep(double from, double to, double period) {
    array::TestSignal s;
    s.kind = array::TestSignalKind::Sweep;
    s.frequency_hz = from;
    s.end_frequency_hz = to;
    s.period_s = period;
    s.level = 0.25;
    return s;
}

// Band powers summed over every measured frame. The ratio is taken only once all frames are in.
struct BandPowers {
    double a = 0.0;
    double b = 0.0;
    // Reads bins up to 210, so a spectrum must hold at least 211 bins.
    void add(const float* re, const float* im) {
        a += test::bandPower(re, im, kBandA[0], kBandA[1]);
        b += test::bandPower(re, im, kBandB[0], kBandB[1]);
    }
    // A post-filter may remove the interference completely: 1e-9 of the
    // source's power keeps the ratio finite (90 dB).
    double sirA() const { return test::decibels(a / (b + 1e-9 * a)); }
    // This mirrors sirA. On the same signal the two ratios are nearly opposite: if sirA is +12 dB,
    // sirB is about -12 dB.
    double sirB() const { return test::decibels(b / (a + 1e-9 * b)); }
};

// Microphone 0, the beam, and the separated and post-filtered outputs of each virtual microphone.
struct Measured {
    BandPowers mic, beam, separatedA, separatedB, filteredA, filteredB;
};

// Virtual microphones at both sources; the beam steered at `steer`.
Measured measure(GridCell steer) {
    // A fresh engine on each call, so the run steered at A and the run steered at B start from the
    // same state.
    WorkerPool pool;
    pool.create(2);
    AcousticEngine engine(EngineHooks{&pool});
    EXPECT_TRUE(engine.install(test::smallSettings(), test::micsOf(32)));
    ListeningStage& l = engine.listening();
    // Listening is set to the directional beam, which is steered by the listening point set next.
    l.select(kListenDirectional);
    l.setListeningPoint(test::micPositionOf(engine, steer));
    // The virtual microphones are given ids 0 and 1, and each call returns its id.
    EXPECT_EQ(l.addVirtualMic(0, test::micPositionOf(engine, kCellA)), 0);
    EXPECT_EQ(l.addVirtualMic(1, test::micPositionOf(engine, kCellB)), 1);
    scene::SceneBlocks blocks(
        test::sceneFor(engine,
                       {{test::positionOf(engine, kCellA), sweep(500, 1500, 0.37)},
                        {test::positionOf(engine, kCellB), sweep(3000, 5000, 0.29)}},
                       0.0005),
        engine.frame().hop);
    Measured m;
    int frame = 0;
    // Runs 110 frames and skips the first 40, so each band sum covers 70 frames.
    test::runFrames(engine, blocks, 110, [&] {
        if (++frame <= 40) {
            return; // the demixing matrix converges first
        }
        // Channel 0's spectrum is the unprocessed reference.
        const MicChannel& ch = engine.micInput().channel(0);
        m.mic.add(ch.spectrumRe.data(), ch.spectrumIm.data());
        m.beam.add(l.beam().spectrumRe(), l.beam().spectrumIm());
        // slotOf maps each virtual microphone id to its post-filter slot.
        const PostFilterSlot& a = l.postFilter().slot(l.postFilter().slotOf(0));
        const PostFilterSlot& b = l.postFilter().slot(l.postFilter().slotOf(1));
        m.separatedA.add(a.separatedRe.data(), a.separatedIm.data());
        m.separatedB.add(b.separatedRe.data(), b.separatedIm.data());
        m.filteredA.add(a.filteredRe.data(), a.filteredIm.data());
        m.filteredB.add(b.filteredRe.data(), b.filteredIm.data());
        // Only slot a's real filtered part is checked for finite values.
        EXPECT_TRUE(test::allFinite(a.filteredRe.data(), engine.frame().fftLength));
    });
    return m;
}

TEST(Separation, TwoSourcesTwoVirtualMicrophonesImproveOnThePlainBeam) {
    // The beam is measured steered at each source in turn. Separated and filtered values come from
    // the run steered at A.
    const Measured atA = measure(kCellA);
    const Measured atB = measure(kCellB);
    // inA and inB come from the same microphone, so one is about the negative of the other.
    const double inA = atA.mic.sirA();
    const double inB = atA.mic.sirB();
    std::printf("SIR (dB)          source A   source B\n");
    std::printf("microphone 0      %8.1f   %8.1f\n", inA, inB);
    std::printf("directional beam  %8.1f   %8.1f\n", atA.beam.sirA(), atB.beam.sirB());
    std::printf("separated         %8.1f   %8.1f\n", atA.separatedA.sirA(), atA.separatedB.sirB());
    std::printf("post-filtered     %8.1f   %8.1f\n", atA.filteredA.sirA(), atA.filteredB.sirB());
    std::printf("own source kept   %8.1f   %8.1f (post-filtered against microphone 0)\n",
                test::decibels(atA.filteredA.a / atA.mic.a),
                test::decibels(atA.filteredB.b / atA.mic.b));
    std::printf("post-filtered over the beam: %+.1f dB, %+.1f dB\n",
                atA.filteredA.sirA() - atA.beam.sirA(), atA.filteredB.sirB() - atB.beam.sirB());
    for (const auto& [separated, filtered, beam, input] :
         {std::tuple{atA.separatedA.sirA(), atA.filteredA.sirA(), atA.beam.sirA(), inA},
          std::tuple{atA.separatedB.sirB(), atA.filteredB.sirB(), atB.beam.sirB(), inB}}) {
        // For each source, separation must gain more than 10 dB over the microphone. The
        // post-filter must beat both the separated output and the beam steered at that source.
        EXPECT_GT(separated - input, 10.0);
        EXPECT_GT(filtered, separated);
        EXPECT_GT(filtered, beam);
    }
    // The post-filter keeps its own source (within 3 dB).
    EXPECT_GT(test::decibels(atA.filteredA.a / atA.mic.a), -3.0);
    EXPECT_GT(test::decibels(atA.filteredB.b / atA.mic.b), -3.0);
}

// Silent input with no update leaves W as addSource starts it. Each row times its steering vector,
// summed over the microphones, must then give 1 + 0i.
TEST(Separation, ANewSourceStartsAsADistortionlessBeamOnItsDirection) {
    const std::vector<array::MicPosition> mics = test::micsOf(16);
    MicArrayGeometry geometry;
    ASSERT_TRUE(geometry.build(mics));
    const int n = 512;
    MicInput input;
    ASSERT_TRUE(input.build(n, 16, 48000, 1));
    // No samples are appended, so the spectra are those of silence.
    input.computeSpectra(nullptr); // silence
    SourceSeparation separation;
    ASSERT_TRUE(separation.build(geometry, SeparationSetup{n, 48000, 343.0f, 15, 250}, nullptr));
    ASSERT_TRUE(separation.reserve(2));
    // The loop below reads demixing and steering rows 0 and 1 for these two sources.
    ASSERT_TRUE(separation.addSource(3, array::MicPosition{0.7f, -0.2f, 2.0f}, 0));
    ASSERT_TRUE(
        separation.addSource(8, array::MicPosition{0.1f, 0.0f, 0.5f}, 1)); // nearer than the grid
    separation.run(input, SeparationParameters{}, false, nullptr);
    const ComplexMatrix& w = separation.demixing();
    const ComplexMatrix& a = separation.steering();
    for (int s = 0; s < 2; ++s) {
        // Checks every seventh bin: 0, 7, 14 and so on.
        for (int k = 0; k < separation.bins(); k += 7) {
            // Summing in double keeps the 1e-4 tolerance about W rather than about the check's own
            // rounding.
            std::complex<double> sum;
            for (int i = 0; i < 16; ++i) {
                sum += std::complex<double>(w.re(s, i)[k], w.im(s, i)[k]) *
                       std::complex<double>(a.re(s, i)[k], a.im(s, i)[k]);
            }
            EXPECT_NEAR(sum.real(), 1.0, 1e-4) << "source " << s << " bin " << k;
            EXPECT_NEAR(sum.imag(), 0.0, 1e-4) << "source " << s << " bin " << k;
        }
    }
}

TEST(ComplexMatrixOps, ProductsMatchPlainComplexArithmeticOverThePool) {
    const int bins = 5;
    ComplexMatrix a, b, out;
    // a and b are 3 x 2, so a · bᵀ gives the 3 x 3 out.
    a.setup(3, 2, bins);
    b.setup(3, 2, bins);
    out.setup(3, 3, bins);
    ASSERT_TRUE(a.reserveRows(3) && b.reserveRows(3) && out.reserveRows(3));
    a.setSize(3, 2);
    b.setSize(3, 2);
    out.setSize(3, 3);
    // m picks the matrix (0 is a, 1 is b). For example, m = 0, r = 1, c = 0, k = 2 gives (0.12,
    // -0.06).
    auto value = [](int m, int r, int c, int k) {
        return std::complex<float>(0.1f * (m + r - c) + 0.01f * k, 0.2f * (r * c - m) - 0.03f * k);
    };
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 2; ++c) {
            for (int k = 0; k < bins; ++k) {
                a.re(r, c)[k] = value(0, r, c, k).real();
                a.im(r, c)[k] = value(0, r, c, k).imag();
                b.re(r, c)[k] = value(1, r, c, k).real();
                b.im(r, c)[k] = value(1, r, c, k).imag();
            }
        }
    }
    // Both thread counts must give the same expected values.
    for (int threads : {1, 2}) {
        WorkerPool pool;
        pool.create(threads);
        // Accumulation adds onto out, and out is reused from the previous thread count.
        out.zero();
        // out = a · bᵀ, then (out + 2I) · 0.5
        matrixMultiplyAccumulate(&pool, a, b, Operand::Transposed, out);
        matrixAddDiagonal(&pool, out, 2.0f);
        matrixScale(&pool, out, 0.5f);
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                for (int k = 0; k < bins; ++k) {
                    // With bᵀ, element (r, c) sums a(r, j) · b(c, j) over j = 0 and 1.
                    std::complex<float> expected = value(0, r, 0, k) * value(1, c, 0, k) +
                                                   value(0, r, 1, k) * value(1, c, 1, k);
                    // 2 is added on the diagonal only, then every element is halved.
                    expected = (expected + std::complex<float>(r == c ? 2.0f : 0.0f, 0.0f)) * 0.5f;
                    EXPECT_NEAR(out.re(r, c)[k], expected.real(), 1e-6f);
                    EXPECT_NEAR(out.im(r, c)[k], expected.imag(), 1e-6f);
                }
            }
        }
    }
    // Products saturate instead of overflowing.
    a.re(0, 0)[0] = 1e20f;
    // 1e20 · 1e20 = 1e40, beyond the largest float of about 3.4e38.
    b.re(0, 0)[0] = 1e20f;
    out.zero();
    matrixMultiplyAccumulate(nullptr, a, b, Operand::Transposed, out);
    // The real part lands exactly on kMatrixClamp.
    EXPECT_EQ(out.re(0, 0)[0], kMatrixClamp);
}

} // namespace
} // namespace sonavirex::engine
