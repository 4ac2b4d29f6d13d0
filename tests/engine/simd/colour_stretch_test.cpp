// The row of the map over a picture: every wide form against the plain one,
// bit for bit, on rows of every length around the vector widths, with
// columns from enlargements (the permute window) and from reductions (the
// gathers), random values (below zero, above the table's range, NaN),
// random pictures, each blend and the decibels from the table or worked out.
// The plain form itself against a colour and blend written out per pixel.

#include "colour_test_tables.h"
#include "engine/simd/colour_stretch.h"
#include "engine/simd/decibel_log.h"
#include "engine/simd/scalar_clamp.h"

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace sonavirex::Asm_x64 {
namespace {

// Upper clamp for map values: 1e8 · 0.01 = 1e6, the last index of the 1000001-entry decibel table.
constexpr float kMaxValue = 1e8f;

// Built once on first use; seed 5 gives this suite its own palette.
const test::ColourTables& tables() {
    // Palette entries with random alpha bytes too: the blend must drop them.
    static const test::ColourTables t(5, 0xffffffffu);
    return t;
}

// The plain form is the reference, so only the wide forms this processor runs are listed; with
// neither AVX2 nor AVX-512 the list is empty and the comparisons check nothing.
std::vector<std::pair<ColourStretchRoutine, std::string>> wideForms() {
    std::vector<std::pair<ColourStretchRoutine, std::string>> all;
    if (cpuHasAvx2()) {
        all.emplace_back(&avx2::colourStretch, "avx2");
    }
    if (cpuHasAvx512()) {
        all.emplace_back(&avx512::colourStretch, "avx512");
    }
    return all;
}

// A row of `count` pixels sampling `columns` values: step < 1 enlarges.
struct RowShape {
    // Pixels written in the row.
    int count;
    // Map values the row samples.
    int columns;
};

// A map row with, per pixel, the column it starts from and the fraction of the way to the next
// column.
struct Row {
    std::vector<float> values;
    std::vector<int32_t> column;
    std::vector<float> fraction;
};

Row makeRow(const RowShape& shape, std::mt19937& random) {
    std::uniform_real_distribution<float> exponent(-2.0f, 9.0f);
    // Of 30 kinds, one gives NaN, one a negative value, one zero, and the rest positive values
    // from 10^-2 to 10^9, which reach past the clamp.
    std::uniform_int_distribution<int> kind(0, 29);
    Row row;
    // Values run one past the last column, so that column + 1 can always be read, plus
    // kStretchRowPadding more.
    row.values.resize(size_t(shape.columns) + 1 + kStretchRowPadding);
    for (float& v : row.values) {
        const int k = kind(random);
        v = k == 0   ? NAN
            : k == 1 ? -std::pow(10.0f, exponent(random))
            : k == 2 ? 0.0f
                     : std::pow(10.0f, exponent(random));
    }
    // The column and fraction tables run 16 entries past the last pixel; those entries sit on the
    // last column with fraction 0.
    for (int i = 0; i < shape.count + 16; ++i) {
        // Pixel centres mapped onto column centres, clamped to the row. With 14 pixels over 7
        // columns, pixel 3 gives 3.5 · 0.5 − 0.5 = 1.25: column 1, fraction 0.25. Pixel 0 gives
        // −0.25, which becomes column 0 with fraction 0.
        const double u =
            std::min((i + 0.5) * shape.columns / shape.count - 0.5, double(shape.columns - 1));
        const double at = std::max(u, 0.0);
        // at is never negative, so the cast takes its floor.
        row.column.push_back(int32_t(at));
        row.fraction.push_back(float(at - int32_t(at)));
    }
    return row;
}

// Decibel window: bottom is the first level on the palette and top its last.
struct Window {
    float bottom;
    float top;
};

// The window's colouring, the decibels from the table or (null) worked out.
ColourEnlargeBlock colouring(const Window& w, const float* decibels) {
    return tables().colouring(w.bottom, w.top, decibels, kMaxValue);
}

TEST(ColourStretch, EveryFormGivesThePlainFormsPixels) {
    std::mt19937 random(17);
    // A 30 dB window, a 0.5 dB one that pushes most values past either end, and one with a low
    // bottom.
    const Window windows[] = {{50.0f, 80.0f}, {60.0f, 60.5f}, {0.1f, 30.1f}};
    std::vector<RowShape> shapes;
    for (int count = 1; count <= 35; ++count) {
        // Seven columns enlarge only once count passes 7; the shorter rows over 7 columns reduce,
        // like the 3 · count ones.
        shapes.push_back({count, 7});         // enlarged: windows
        shapes.push_back({count, 3 * count}); // reduced: gathers
    }
    // 1280 over 384 enlarges by 3.33, 129 over 128 is close to one to one, and 64 over 1 puts
    // every pixel on column 0 with fraction 0.
    shapes.push_back({1280, 384});
    shapes.push_back({129, 128});
    shapes.push_back({64, 1});
    const StretchBlend blends[] = {StretchBlend::Opaque, StretchBlend::KeyBlack,
                                   StretchBlend::Additive};
    for (const RowShape& shape : shapes) {
        const Row row = makeRow(shape, random);
        // A random picture per shape, so the blends have something to mix with and alpha bytes to
        // keep.
        std::vector<uint32_t> picture(size_t(shape.count));
        for (uint32_t& p : picture) {
            p = random();
        }
        for (const Window& w : windows) {
            for (const float* decibels : {tables().decibels.data(), (const float*)nullptr}) {
                const ColourEnlargeBlock colours = colouring(w, decibels);
                for (const StretchBlend blend : blends) {
                    // Both ends of the alpha range and their neighbours, plus the middle.
                    for (const int alpha : {0, 1, 128, 254, 255}) {
                        // The plain form writes into a copy of the picture, and that copy becomes
                        // the expected result.
                        std::vector<uint32_t> expected = picture;
                        ColourStretchRow job{row.values.data(),
                                             row.column.data(),
                                             row.fraction.data(),
                                             shape.count,
                                             &colours,
                                             expected.data(),
                                             blend,
                                             alpha,
                                             noColourBelow(&colours)};
                        colourStretchPlain(&job);
                        for (const auto& [form, name] : wideForms()) {
                            // Each wide form starts from the same picture, and the job changes
                            // only its pixels pointer.
                            std::vector<uint32_t> pixels = picture;
                            job.pixels = pixels.data();
                            form(&job);
                            for (int i = 0; i < shape.count; ++i) {
                                ASSERT_EQ(pixels[size_t(i)], expected[size_t(i)])
                                    << name << (decibels != nullptr ? " (table)" : " (worked out)")
                                    << ": " << shape.count << " pixels over " << shape.columns
                                    << " columns, blend " << int(blend) << ", alpha " << alpha
                                    << ", window " << w.bottom << ".." << w.top << ", pixel " << i;
                            }
                        }
                    }
                }
            }
        }
    }
}

// Rows whose values lie within a few thousandths of the first coloured one,
// in long runs: the wide forms skip runs without colour, and must skip
// exactly those.
TEST(ColourStretch, RunsWithoutColourAreSkippedExactly) {
    std::mt19937 random(23);
    // Values within ±0.4% of the threshold, plus up to ±0.2 absolute (50 · 0.004), straddle it in
    // long runs.
    std::uniform_real_distribution<float> near(-0.004f, 0.004f);
    // 20.2..30.1 is added here: a bottom above the lowest one in the first test.
    const Window windows[] = {{50.0f, 80.0f}, {60.0f, 60.5f}, {20.2f, 30.1f}, {0.1f, 30.1f}};
    for (const Window& w : windows) {
        for (const float* decibels : {tables().decibels.data(), (const float*)nullptr}) {
            const ColourEnlargeBlock colours = colouring(w, decibels);
            const float threshold = noColourBelow(&colours);
            // Each window must give a finite threshold, or the values built around it would be
            // meaningless.
            ASSERT_TRUE(std::isfinite(threshold)) << w.bottom;
            // makeRow supplies the column and fraction tables; its values are overwritten just
            // below.
            Row row = makeRow({1280, 384}, random);
            for (float& v : row.values) {
                v = threshold * (1.0f + near(random)) + 50.0f * near(random);
            }
            for (const StretchBlend blend :
                 {StretchBlend::Opaque, StretchBlend::KeyBlack, StretchBlend::Additive}) {
                // A constant picture, so any pixel that a form wrongly skips or writes shows up.
                std::vector<uint32_t> expected(1280, 0x80604020u);
                ColourStretchRow job{row.values.data(),
                                     row.column.data(),
                                     row.fraction.data(),
                                     1280,
                                     &colours,
                                     expected.data(),
                                     blend,
                                     77,
                                     threshold};
                colourStretchPlain(&job);
                for (const auto& [form, name] : wideForms()) {
                    std::vector<uint32_t> pixels(1280, 0x80604020u);
                    job.pixels = pixels.data();
                    form(&job);
                    ASSERT_EQ(pixels, expected) << name << ", window " << w.bottom;
                }
            }
        }
    }
}

TEST(ColourStretch, PlainFormColoursTheValueBetweenTwoColumnsAndBlendsIt) {
    // Palette entry k is k itself (alpha byte set, to be dropped); the window
    // puts 30 dB .. 80 dB on the palette.
    std::vector<uint32_t> palette(65536);
    // The low bytes of entry k are k, so after the alpha byte is dropped the colour equals the
    // palette position.
    for (uint32_t k = 0; k < palette.size(); ++k) {
        palette[k] = 0xab000000u | k;
    }
    const float bottom = 30.0f;
    // 30 dB to 80 dB spread over 65535 palette steps.
    const float scale = 65535.0f / (50.0f + 0.001f);
    // No decibel table, so decibels are worked out; the map, size and pixel fields are unused
    // here.
    const ColourEnlargeBlock colours{nullptr,   0,      0,     nullptr, palette.data(),
                                     kMaxValue, bottom, scale, nullptr};
    // Two columns 1e6 and 3e6; a quarter of the way: 1.5e6.
    std::vector<float> values(2 + kStretchRowPadding, 3e6f);
    values[0] = 1e6f;
    const std::vector<int32_t> column{0, 0, 0};
    // Every pixel sits on column 0, so each value is 1e6 + fraction · (3e6 − 1e6): 1e6, 1.5e6 and
    // 3e6.
    const std::vector<float> fraction{0.0f, 0.25f, 1.0f};
    auto expectedColour = [&](float v) {
        // Table index is the value times 0.01, so 1e6 reads index 10000; the position is truncated
        // to the palette entry, which here equals the colour.
        const float position = (decibelsOfIndex(int32_t(v * 0.01f)) - bottom) * scale;
        return uint32_t(position);
    };
    struct Case {
        const char* what;
        StretchBlend blend;
        int alpha;
        uint32_t picture;
        uint32_t (*expected)(uint32_t picture, uint32_t colour);
    };
    const Case cases[] = {
        {"opaque: colour bytes replaced, alpha byte kept", StretchBlend::Opaque, 255, 0x7f010203u,
         [](uint32_t p, uint32_t c) { return (p & 0xff000000u) | c; }},
        {"key black with colour: as opaque", StretchBlend::KeyBlack, 255, 0x7f010203u,
         [](uint32_t p, uint32_t c) { return (p & 0xff000000u) | c; }},
        {"additive: channel + colour * a / 255 rounded, saturating", StretchBlend::Additive, 100,
         0x7ff00080u,
         [](uint32_t p, uint32_t c) {
             uint32_t out = p & 0xff000000u;
             // Only the three colour bytes are summed; the picture's alpha byte passes through.
             // With 0xf0 = 240 in the top colour byte, any colour byte of 38 or more saturates it:
             // lround(38 · 100 / 255) = lround(14.9) = 15, and 240 + 15 = 255.
             for (int s = 0; s <= 16; s += 8) {
                 const uint32_t sum =
                     ((p >> s) & 0xff) + uint32_t(std::lround(((c >> s) & 0xff) * 100 / 255.0));
                 out |= std::min(sum, 255u) << s;
             }
             return out;
         }},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> pixels(3, c.picture);
        const ColourStretchRow row{values.data(), column.data(), fraction.data(), 3,   &colours,
                                   pixels.data(), c.blend,       c.alpha,         0.0f};
        colourStretchPlain(&row);
        EXPECT_EQ(pixels[0], c.expected(c.picture, expectedColour(1e6f))) << c.what;
        EXPECT_EQ(pixels[1], c.expected(c.picture, expectedColour(1.5e6f))) << c.what;
        EXPECT_EQ(pixels[2], c.expected(c.picture, expectedColour(3e6f))) << c.what;
    }
    // No colour (below the window) under key black and additive: untouched.
    std::vector<float> quiet(2 + kStretchRowPadding, 10.0f);
    for (const StretchBlend blend : {StretchBlend::KeyBlack, StretchBlend::Additive}) {
        std::vector<uint32_t> pixels(3, 0x80402010u);
        const ColourStretchRow row{quiet.data(), column.data(), fraction.data(), 3,
                                   &colours,     pixels.data(), blend,           200,
                                   0.0f};
        colourStretchPlain(&row);
        EXPECT_EQ(pixels, std::vector<uint32_t>(3, 0x80402010u)) << int(blend);
    }
}

TEST(ColourStretch, SelectionFollowsTheKernelSet) {
    // There is no SSE stretch form: the SSE level gets the plain one.
    EXPECT_EQ(colourStretchFor(SimdLevel::Sse), &colourStretchPlain);
    EXPECT_EQ(colourStretchFor(SimdLevel::Avx2), &avx2::colourStretch);
    EXPECT_EQ(colourStretchFor(SimdLevel::Avx512), &avx512::colourStretch);
}

} // namespace
} // namespace sonavirex::Asm_x64
