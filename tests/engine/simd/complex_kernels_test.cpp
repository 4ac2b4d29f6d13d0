/*
 * Checks each complex kernel against its reference:: twin bit for bit, using the aligned buffers
 * from kernel_test_support, then checks two spectral identities against naive double-precision
 * transforms built by transform. The element-wise test chains its kernels on shared buffers, so
 * every later kernel starts from outputs already shown to match. The correlation and splitting
 * tests go through the public kernels alone and compare with the double results within a
 * tolerance. The last test only checks that the module's init and done calls move a reference
 * count.
 */
#include "engine/simd/asm_module.h"
#include "engine/simd/complex_kernels.h"
#include "kernel_test_support.h"

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

namespace sonavirex::Asm_x64 {
namespace {

using Complex = std::complex<double>;
using test::Buffers;
using test::kLengths;
using test::sameBits;

// Seeding each length from n keeps the inputs different across lengths but repeatable between
// runs.
TEST(ComplexKernels, ElementWiseProductsMatchTheirReferences) {
    for (int n : kLengths) {
        Buffers b{static_cast<unsigned>(n)};
        const float *aRe = b.random(n), *aIm = b.random(n), *bRe = b.random(n), *bIm = b.random(n);
        const float* acc = b.random(n, -2.0f, 2.0f);
        float *fastRe = b.copy(acc, n), *fastIm = b.copy(acc, n);
        float *plainRe = b.copy(acc, n), *plainIm = b.copy(acc, n);
        fastRe[0] = plainRe[0] = NAN; // a NaN accumulator ends at the lower bound
        // The accumulator was drawn from [-2, 2), wider than these ±1.5 bounds, so some bins start
        // outside them and must come back clamped.
        const ClampBounds bounds = clampBounds(-1.5f, 1.5f);
        ComplexProductBlock fast{aRe, aIm, bRe, bIm, fastRe, fastIm};
        ComplexProductBlock plain{aRe, aIm, bRe, bIm, plainRe, plainIm};
        // The return is n rounded down to a multiple of four, e.g. 67 gives 64 and 3 gives 0.
        EXPECT_EQ(VectorComplexMult64_Ex(&fast, n, &bounds), n & ~3);
        reference::VectorComplexMult64_Ex(&plain, n, &bounds);
        EXPECT_TRUE(sameBits(fastRe, plainRe, n) && sameBits(fastIm, plainIm, n)) << n;
        EXPECT_EQ(fastRe[0], -1.5f);

        // Both blocks still point at the outputs of the clamped pass, which already match, so this
        // pass starts from equal bits on both sides.
        VectorComplexMultSimple64(&fast, n);
        reference::VectorComplexMultSimple64(&plain, n);
        EXPECT_TRUE(sameBits(fastRe, plainRe, n) && sameBits(fastIm, plainIm, n)) << n;

        // The same numerator sits in all four lanes.
        const Vec4f numerator = splat4(3.0f);
        InvRealBlock fastInv{fastRe, fastIm, aRe};
        InvRealBlock plainInv{plainRe, plainIm, aRe};
        VectorInvReal64(&fastInv, &numerator, n);
        reference::VectorInvReal64(&plainInv, &numerator, n);
        EXPECT_TRUE(sameBits(fastRe, plainRe, n) && sameBits(fastIm, plainIm, n)) << n;
        // The last bin is checked so that lengths with a tail also cover the scalar path.
        EXPECT_EQ(fastIm[n - 1], 0.0f);
    }
}

// Half lengths are multiples of four, so each of the eight inputs and both outputs hold 2·half
// floats.
TEST(ComplexKernels, PackingAndSplittingMatchTheirReferences) {
    for (int half : {4, 8, 12, 32}) {
        const int length = 2 * half;
        Buffers b{static_cast<unsigned>(half)};
        const float* in[8];
        for (auto& p : in) {
            p = b.random(length);
        }
        float *fastRe = b.zeros(length), *fastIm = b.zeros(length);
        float *plainRe = b.zeros(length), *plainIm = b.zeros(length);
        CrossCorrBlock fast{in[0], in[1], in[2], in[3], in[4], in[5], in[6], in[7], fastRe, fastIm};
        // The copy shares all eight input pointers, so only the output arrays differ between the
        // two runs.
        CrossCorrBlock plain = fast;
        plain.outRe = plainRe;
        plain.outIm = plainIm;
        VectorFastCrossCorrComplex64(&fast, half);
        reference::VectorFastCrossCorrComplex64(&plain, half);
        EXPECT_TRUE(sameBits(fastRe, plainRe, length) && sameBits(fastIm, plainIm, length));

        // The split and the inverse packing, on lengths with and without tails.
        for (int l : {length, length + 1, length + 2, length + 3}) {
            const float *zRe = b.random(l), *zIm = b.random(l);
            float* out[8];
            for (auto& p : out) {
                p = b.zeros(l);
            }
            // The vector split writes out[0..3] and the reference writes out[4..7], compared
            // pairwise below.
            FftTwiceBlock split{zRe, zIm, out[0], out[1], out[2], out[3], l};
            FftTwiceBlock splitPlain{zRe, zIm, out[4], out[5], out[6], out[7], l};
            fftComputeTwice_helper(&split);
            reference::fftComputeTwice_helper(&splitPlain);
            for (int k = 0; k < 4; ++k) {
                EXPECT_TRUE(sameBits(out[k], out[k + 4], l)) << l;
            }
            float *z1Re = b.zeros(l), *z1Im = b.zeros(l), *z2Re = b.zeros(l), *z2Im = b.zeros(l);
            IfftTwiceBlock pack{zRe, zIm, in[0], in[1], z1Re, z1Im, l};
            IfftTwiceBlock packPlain{zRe, zIm, in[0], in[1], z2Re, z2Im, l};
            ifftComputeTwice_helper(&pack);
            reference::ifftComputeTwice_helper(&packPlain);
            EXPECT_TRUE(sameBits(z1Re, z2Re, l) && sameBits(z1Im, z2Im, l)) << l;
        }
    }
}

// Every vector form of the packing, to the bit, on half lengths around each
// vector width (the eight- and sixteen-bin steps with every tail of 4).
TEST(ComplexKernels, EveryPackingFormGivesTheReferenceBits) {
    using Packing = int (*)(const CrossCorrBlock*, int);
    // With neither extension present the list stays empty, and each half length then runs only the
    // reference, with nothing compared.
    std::vector<std::pair<const char*, Packing>> forms;
    if (cpuHasAvx2()) {
        forms.emplace_back("avx2", &avx2::VectorFastCrossCorrComplex64);
    }
    if (cpuHasAvx512()) {
        forms.emplace_back("avx512", &avx512::VectorFastCrossCorrComplex64);
    }
    for (int half : {4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 44, 60, 64, 68, 72, 76, 4096}) {
        const int length = 2 * half;
        Buffers b{static_cast<unsigned>(half + 3)};
        const float* in[8];
        for (auto& p : in) {
            p = b.random(length);
        }
        float *plainRe = b.zeros(length), *plainIm = b.zeros(length);
        CrossCorrBlock plain{in[0], in[1], in[2], in[3],   in[4],
                             in[5], in[6], in[7], plainRe, plainIm};
        reference::VectorFastCrossCorrComplex64(&plain, half);
        for (const auto& [name, form] : forms) {
            // The outputs start random rather than zero, so any element a form leaves unwritten
            // shows up as a mismatch.
            float *fastRe = b.random(length), *fastIm = b.random(length);
            CrossCorrBlock fast = plain;
            fast.outRe = fastRe;
            fast.outIm = fastIm;
            // Each form returns the half length it was given.
            EXPECT_EQ(form(&fast, half), half);
            EXPECT_TRUE(sameBits(fastRe, plainRe, length) && sameBits(fastIm, plainIm, length))
                << name << ", half length " << half;
        }
    }
}

TEST(ComplexKernels, NormalizeMatchesItsReferenceAndSilencesQuietBins) {
    for (int length : {8, 9, 10, 11, 64, 65, 66, 67}) {
        Buffers b{static_cast<unsigned>(length)};
        const float *re = b.random(length), *im = b.random(length);
        float* power = b.random(length, 0.0f, 2e-7f); // about half at or below 1e-7
        float *fastRe = b.zeros(length), *fastIm = b.zeros(length);
        float *plainRe = b.zeros(length), *plainIm = b.zeros(length);
        NormalizeBlock fast{re, im, fastRe, fastIm, power, 1e-7f, 1e-20f, 1.0f, length};
        NormalizeBlock plain{re, im, plainRe, plainIm, power, 1e-7f, 1e-20f, 1.0f, length};
        // The return is half the length rounded down to a multiple of four, e.g. 67 gives 33 and
        // then 32, and 8 gives 4.
        EXPECT_EQ(ComplexNormalize64(&fast), (length / 2) & ~3);
        reference::ComplexNormalize64(&plain);
        EXPECT_TRUE(sameBits(fastRe, plainRe, length) && sameBits(fastIm, plainIm, length))
            << length;
        // Bin L-k holds the conjugate of bin k (bin L/2 its own conjugate).
        for (int k = 1; 2 * k < length; ++k) {
            EXPECT_EQ(fastRe[length - k], fastRe[k]);
            EXPECT_EQ(fastIm[length - k], -fastIm[k]);
        }

        for (int k = 0; k < length; ++k) {
            // Odd bins get exactly 1e-7, so a power equal to the threshold must silence its bin
            // just as zero does.
            power[k] = (k % 2) * 1e-7f; // every bin at or below the threshold
        }
        // The block still points at the power array changed above, so this call sees the new
        // values.
        ComplexNormalize64(&fast);
        for (int k = 0; k < length; ++k) {
            EXPECT_EQ(fastRe[k], 0.0f);
            EXPECT_EQ(fastIm[k], 0.0f);
        }
    }
}

// Naive transforms of length c for the correlation identity.
std::vector<Complex> transform(const std::vector<Complex>& x, double sign) {
    // Plain O(c²) DFT in double with no scaling: sign -1 gives the forward transform, +1 the
    // unscaled inverse.
    const size_t c = x.size();
    std::vector<Complex> out(c);
    for (size_t k = 0; k < c; ++k) {
        for (size_t t = 0; t < c; ++t) {
            out[k] += x[t] * std::polar(1.0, sign * 2.0 * std::numbers::pi * double(k * t) / c);
        }
    }
    return out;
}

// Four real signals of 16 samples each: their spectra are packed into one, and a single forward
// transform of the result should give the A·conj(B) correlation in its real part and minus the
// C·conj(D) correlation in its imaginary part.
TEST(ComplexKernels, OneForwardTransformGivesTwoPairCorrelations) {
    const int half = 8;
    const int c = 2 * half;
    Buffers b(7);
    // Spectra of four real signals.
    std::vector<std::vector<Complex>> spectra;
    std::vector<float*> re, im;
    for (int s = 0; s < 4; ++s) {
        const float* signal = b.random(c);
        std::vector<Complex> x(signal, signal + c);
        spectra.push_back(transform(x, -1.0));
        re.push_back(b.zeros(c));
        im.push_back(b.zeros(c));
        for (int k = 0; k < c; ++k) {
            // The spectra are narrowed to float here, so the comparison below allows 1e-3 rather
            // than an exact match.
            re[s][k] = float(spectra[s][k].real());
            im[s][k] = float(spectra[s][k].imag());
        }
    }
    float *outRe = b.zeros(c), *outIm = b.zeros(c);
    CrossCorrBlock block{re[0], im[0], re[1], im[1], re[2], im[2], re[3], im[3], outRe, outIm};
    // With a half length of 8 the kernel fills all 16 bins of the packed output.
    VectorFastCrossCorrComplex64(&block, half);

    std::vector<Complex> packed(c);
    for (int k = 0; k < c; ++k) {
        packed[k] = Complex(outRe[k], outIm[k]);
    }
    // A forward transform, not an inverse, is what the identity below is stated against.
    const std::vector<Complex> forward = transform(packed, -1.0);
    // row[τ] = Σ_k X(k) e^(+2πikτ/c) with X = A·conj(B).
    std::vector<Complex> ab(c), cd(c);
    for (int k = 0; k < c; ++k) {
        ab[k] = spectra[0][k] * std::conj(spectra[1][k]);
        cd[k] = spectra[2][k] * std::conj(spectra[3][k]);
    }
    const std::vector<Complex> rowAb = transform(ab, +1.0);
    const std::vector<Complex> rowCd = transform(cd, +1.0);
    for (int t = 0; t < c; ++t) {
        EXPECT_NEAR(forward[t].real(), rowAb[t].real(), 1e-3) << t;
        // The second pair shows up negated in the imaginary part.
        EXPECT_NEAR(forward[t].imag(), -rowCd[t].real(), 1e-3) << t;
    }
}

// z is the transform of a + i·b, and the split should recover the separate spectra of a and of b.
TEST(ComplexKernels, SplittingRecoversTheSpectraOfTwoRealSignals) {
    const int length = 12;
    Buffers b(11);
    const float* a = b.random(length);
    const float* bb = b.random(length);
    std::vector<Complex> both(length), onlyA(length), onlyB(length);
    for (int t = 0; t < length; ++t) {
        both[t] = Complex(a[t], bb[t]);
        onlyA[t] = a[t];
        onlyB[t] = bb[t];
    }
    const auto z = transform(both, -1.0), specA = transform(onlyA, -1.0),
               specB = transform(onlyB, -1.0);
    float *zRe = b.zeros(length), *zIm = b.zeros(length);
    for (int k = 0; k < length; ++k) {
        zRe[k] = float(z[k].real());
        zIm[k] = float(z[k].imag());
    }
    float *aRe = b.zeros(length), *aIm = b.zeros(length), *bRe = b.zeros(length),
          *bIm = b.zeros(length);
    FftTwiceBlock split{zRe, zIm, aRe, aIm, bRe, bIm, length};
    fftComputeTwice_helper(&split);
    // Bin 0 is not compared.
    for (int k = 1; k < length; ++k) {
        EXPECT_NEAR(aRe[k], specA[k].real(), 1e-4);
        EXPECT_NEAR(aIm[k], specA[k].imag(), 1e-4);
        EXPECT_NEAR(bRe[k], specB[k].real(), 1e-4);
        EXPECT_NEAR(bIm[k], specB[k].imag(), 1e-4);
    }
}

// The count is read first, so the test holds whatever count other code has left behind.
TEST(AsmModule, InitAndDoneOnlyCount) {
    const int before = asmReferences();
    EXPECT_EQ(asmInit(), before + 1);
    EXPECT_EQ(asmDone(), before);
    EXPECT_EQ(asmReferences(), before);
}

} // namespace
} // namespace sonavirex::Asm_x64
