// The export's sound track: pieces placed at video times come out at 48 kHz
// stereo where they belong, gaps are silence, overlaps and anything past
// the limit are dropped, other rates are interpolated, loud sums saturate.

#include "app/export/export_sound.h"

#include <climits>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace sonavirex::app {
namespace {

// Keeps the left channel of every frame the sink receives, and whether each right sample matched
// its left.
struct Collected {
    std::vector<int16_t> left;
    bool stereo_equal = true;
};

// The sink always returns true, so these tests never put the sound into its failed state.
ExportSound::Sink collectInto(Collected& out) {
    return [&out](const int16_t* stereo, int frames) {
        for (int f = 0; f < frames; ++f) {
            out.left.push_back(stereo[2 * f]);
            out.stereo_equal = out.stereo_equal && stereo[2 * f] == stereo[2 * f + 1];
        }
        return true;
    };
}

// Consecutive values first, first+1, and so on, so each output sample shows which input sample
// landed there.
std::vector<float> ramp(int n, float first) {
    std::vector<float> values(static_cast<size_t>(n), 0.0f);
    for (int i = 0; i < n; ++i) {
        values[size_t(i)] = first + float(i);
    }
    return values;
}

TEST(ExportSound, PiecesLandAtTheirTimes) {
    struct Piece {
        int n;
        float first;
        double start_s;
    };
    struct Case {
        const char* what;
        std::vector<Piece> pieces;
        double end_s;
        std::vector<int16_t> expected; // at 1 kHz output
    };
    // At 1 kHz one sample is 1 ms. "overlap is dropped": the second piece starts at 1 ms, while
    // the first covers 0–3 ms. Its values 10 and 11 vanish and 12 lands at 3 ms. "before the
    // start" loses the two samples before 0.
    const Case cases[] = {
        {"back to back", {{3, 1, 0.0}, {2, 10, 0.003}}, 0.005, {1, 2, 3, 10, 11}},
        {"gap is silence", {{2, 1, 0.0}, {2, 10, 0.004}}, 0.006, {1, 2, 0, 0, 10, 11}},
        {"overlap is dropped", {{3, 1, 0.0}, {3, 10, 0.001}}, 0.004, {1, 2, 3, 12}},
        {"before the start", {{4, 1, -0.002}}, 0.002, {3, 4}},
        {"past the end", {{5, 1, 0.0}}, 0.003, {1, 2, 3}},
        {"padded to the end", {{2, 7, 0.001}}, 0.005, {0, 7, 8, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Collected out;
        // An output rate of 1000 makes every piece's start time fall on a whole sample.
        ExportSound sound(collectInto(out), 1000);
        sound.setLimit(c.end_s);
        for (const Piece& piece : c.pieces) {
            const std::vector<float> values = ramp(piece.n, piece.first);
            sound.place(values.data(), piece.n, 1000, piece.start_s);
        }
        ASSERT_TRUE(sound.finish(c.end_s));
        EXPECT_EQ(out.left, c.expected);
        EXPECT_TRUE(out.stereo_equal);
    }
}

TEST(ExportSound, HalfTheRateIsInterpolated) {
    Collected out;
    ExportSound sound(collectInto(out), 1000);
    const std::vector<float> values = {0, 10, 20, 30};
    // A 500 Hz input into 1000 Hz output gets linear midpoints between its samples. The last value
    // is repeated (30, 30) because nothing follows it.
    sound.place(values.data(), 4, 500, 0.0);
    ASSERT_TRUE(sound.finish(0.008));
    EXPECT_EQ(out.left, (std::vector<int16_t>{0, 5, 10, 15, 20, 25, 30, 30}));
}

TEST(ExportSound, LoudValuesSaturate) {
    Collected out;
    ExportSound sound(collectInto(out), 1000);
    // Values are rounded and then clamped to int16: 32767.4 becomes 32767 and -32768.4 becomes
    // -32768.
    const std::vector<float> values = {1e6f, -1e6f, 32767.4f, -32768.4f};
    sound.place(values.data(), 4, 1000, 0.0);
    ASSERT_TRUE(sound.finish(0.004));
    EXPECT_EQ(out.left, (std::vector<int16_t>{32767, -32768, 32767, -32768}));
}

// The first finish calls the sink once and fails. After that, place and finish never call it again
// (calls stays 1), and both keep reporting failure.
TEST(ExportSound, AFailingSinkSticks) {
    int calls = 0;
    ExportSound sound(
        [&calls](const int16_t*, int) {
            ++calls;
            return false;
        },
        1000);
    EXPECT_FALSE(sound.finish(10.0));
    EXPECT_TRUE(sound.failed());
    const std::vector<float> values(100, 1.0f);
    sound.place(values.data(), 100, 1000, 20.0);
    EXPECT_FALSE(sound.finish(30.0));
    EXPECT_EQ(calls, 1);
}

TEST(ExportSound, TheOmnidirectionalSumNeverWraps) {
    struct Case {
        const char* what;
        std::vector<int32_t> frame;
        float expected;
    };
    // Each expected value equals the mean of the channels divided by 65536. A plain int32 sum of
    // 64 channels at INT32_MAX would overflow instead.
    const Case cases[] = {
        {"all at the top", std::vector<int32_t>(64, INT32_MAX), float(INT32_MAX / 65536.0)},
        {"all at the bottom", std::vector<int32_t>(64, INT32_MIN), -32768.0f},
        {"opposite halves", {INT32_MAX, INT32_MIN + 1}, 0.0f},
        {"one channel", {65536 * 100}, 100.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starting at 1.0, which no case expects, makes a call that writes nothing fail the check.
        float mono = 1.0f;
        omnidirectionalSum(c.frame.data(), 1, int(c.frame.size()), &mono);
        EXPECT_FLOAT_EQ(mono, c.expected);
    }
}

} // namespace
} // namespace sonavirex::app
