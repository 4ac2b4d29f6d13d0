/*
 * Checks the built-in array layouts. Each layout's microphone count must equal its family's
 * channels per device times its device count. Its generated positions must lie flat, inside the
 * spiral's outer radius, with bounded smallest and largest pair spacing. Lookups by microphone
 * count and by array identifier must find the expected layout, or null for unknown values.
 */
#include "array/layouts/array_layouts.h"

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

namespace sonavirex::array {
namespace {

// Starts at values any real pair replaces: smallest at 1e9 so the first distance takes its place,
// largest at zero.
struct Spacings {
    double smallest = 1e9;
    double largest = 0.0;
};

// Scans each unordered pair once (j > i), so n positions give n(n-1)/2 distances. With fewer than
// two positions the start values come back, and a largest of 0 fails the aperture check below.
Spacings pairSpacings(const std::vector<MicPosition>& positions) {
    Spacings s;
    for (size_t i = 0; i < positions.size(); ++i) {
        for (size_t j = i + 1; j < positions.size(); ++j) {
            // The three-argument std::hypot gives the full 3D distance between the two
            // microphones.
            const double d =
                std::hypot(positions[i].x - positions[j].x, positions[i].y - positions[j].y,
                           positions[i].z - positions[j].z);
            s.smallest = std::min(s.smallest, d);
            s.largest = std::max(s.largest, d);
        }
    }
    return s;
}

TEST(ArrayLayouts, EveryLayoutFitsItsDevicesAndSpreadsItsMicrophones) {
    ASSERT_EQ(builtInLayouts().size(), 5u);
    for (const ArrayLayout& layout : builtInLayouts()) {
        SCOPED_TRACE(layout.name);
        // Channels64 devices carry 64 microphones each and every other family 16, so a two-device
        // 16-channel layout must report 32.
        const int channelsPerDevice = layout.family == DeviceFamily::Channels64 ? 64 : 16;
        EXPECT_EQ(layout.micCount(), channelsPerDevice * layout.devices);
        // An identifier at or above 20000000 must go with the 64-channel family, and only with it.
        EXPECT_EQ(layout.micArrayId >= 20000000, layout.family == DeviceFamily::Channels64);

        const std::vector<MicPosition> positions = layout.positions();
        ASSERT_EQ(static_cast<int>(positions.size()), layout.micCount());
        const Spacings s = pairSpacings(positions);
        // Printed boards hold MEMS capsules at least a couple of centimetres
        // apart; the aperture is what a user can carry and mount.
        EXPECT_GE(s.smallest, 0.02);
        EXPECT_GE(s.largest, 0.34);
        EXPECT_LE(s.largest, 0.62);
        for (const MicPosition& p : positions) {
            EXPECT_EQ(p.z, 0.0f);
            // The 1e-4 slack absorbs float rounding of positions placed right on the outer radius.
            EXPECT_LE(std::hypot(p.x, p.y), layout.spiral.outerRadius + 1e-4);
        }
    }
}

TEST(ArrayLayouts, LookupsByCountAndIdentifier) {
    struct Case {
        int micCount;
        std::string_view name;
    };
    for (const Case c :
         {Case{16, "KV16.A"}, Case{32, "KV32.B"}, Case{48, "KV48"}, Case{64, "KV64.D"}}) {
        const ArrayLayout* layout = defaultLayoutForMicCount(c.micCount);
        ASSERT_NE(layout, nullptr) << c.micCount;
        EXPECT_EQ(layout->name, c.name);
    }
    EXPECT_EQ(defaultLayoutForMicCount(8), nullptr);
    EXPECT_EQ(layoutForArrayId(0), nullptr);
    EXPECT_EQ(layoutForArrayId(12345), nullptr);
    ASSERT_NE(layoutForArrayId(17283903), nullptr);
    EXPECT_EQ(layoutForArrayId(17283903)->name, "KV32.C");
}

TEST(ArrayLayouts, PositionsAreReproducible) {
    const ArrayLayout* layout = defaultLayoutForMicCount(64);
    ASSERT_NE(layout, nullptr);
    const auto a = layout->positions();
    const auto b = layout->positions();
    // EXPECT_EQ, not a tolerance: two calls must agree bit for bit on every coordinate.
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].x, b[i].x);
        EXPECT_EQ(a[i].y, b[i].y);
    }
    // First microphone of the first arm sits on the x axis at the inner radius.
    EXPECT_FLOAT_EQ(a[0].x, 0.05f);
    EXPECT_FLOAT_EQ(a[0].y, 0.0f);
}

} // namespace
} // namespace sonavirex::array
