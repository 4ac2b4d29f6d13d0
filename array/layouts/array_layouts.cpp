/*
 * Keeps the built-in spiral layouts in a constexpr table at namespace scope and turns a layout's
 * spiral parameters into microphone coordinates. The span and the pointers returned by the lookups
 * point into that table and stay valid for the whole run. Both lookups scan the table in order and
 * return the first match, or null.
 */
#include "array/layouts/array_layouts.h"

#include <array>
#include <cmath>
#include <numbers>

namespace sonavirex::array {
namespace {

// Converts degrees to radians for the spiral angles in the table.
constexpr double kDegree = std::numbers::pi / 180.0;

// Catalogue identifiers from 20,000,000 upward name the 64-channel family.
constexpr std::array<ArrayLayout, 5> kLayouts{{
    {"KV16.A", 17283901, DeviceFamily::Channels16, 1, {4, 4, 0.030, 0.175, 55.0 * kDegree}},
    {"KV32.B", 17283902, DeviceFamily::Channels16, 2, {8, 4, 0.040, 0.220, 55.0 * kDegree}},
    {"KV32.C", 17283903, DeviceFamily::Channels16, 2, {4, 8, 0.030, 0.250, 60.0 * kDegree}},
    {"KV48", 0, DeviceFamily::Channels16, 3, {6, 8, 0.035, 0.260, 60.0 * kDegree}},
    {"KV64.D", 27283904, DeviceFamily::Channels64, 1, {8, 8, 0.050, 0.300, 60.0 * kDegree}},
}};

// The value is rounded in double before it is narrowed to float. For example, 0.123456 m becomes
// 1234.56, which rounds to 1235 and gives 0.1235 m.
float roundToTenthMillimetre(double metres) {
    return static_cast<float>(std::round(metres * 1e4) / 1e4);
}

} // namespace

std::vector<MicPosition> ArrayLayout::positions() const {
    const SpiralParameters& s = spiral;
    std::vector<MicPosition> result;
    result.reserve(static_cast<size_t>(micCount()));
    // A logarithmic spiral r = r0·exp(θ·cot ν) keeps the angle ν between arm
    // and radius; the radii are log-spaced so that spacings grow geometrically.
    const double growth = std::log(s.outerRadius / s.innerRadius);
    // Arms are spaced evenly around the circle. Every microphone has z = 0 because the array is
    // planar.
    for (int arm = 0; arm < s.arms; ++arm) {
        const double armAngle = 2.0 * std::numbers::pi * arm / s.arms;
        for (int k = 0; k < s.micsPerArm; ++k) {
            // With one microphone per arm the fraction is 0, so that microphone sits at
            // innerRadius and there is no division by zero.
            const double fraction = s.micsPerArm > 1 ? double(k) / (s.micsPerArm - 1) : 0.0;
            const double logRadius = growth * fraction;
            // A fraction of 0 gives innerRadius and a fraction of 1 gives innerRadius·outer/inner
            // = outerRadius. For KV16.A, growth = ln(0.175/0.030) ≈ 1.764.
            const double radius = s.innerRadius * std::exp(logRadius);
            // The angle grows by ln(r/r0)·tan ν. For KV16.A's last microphone that is 1.764·tan
            // 55° ≈ 2.52 rad beyond the arm's start angle.
            const double angle = armAngle + logRadius * std::tan(s.spiralAngle);
            result.push_back({roundToTenthMillimetre(radius * std::cos(angle)),
                              roundToTenthMillimetre(radius * std::sin(angle)), 0.0f});
        }
    }
    return result;
}

std::span<const ArrayLayout> builtInLayouts() {
    return kLayouts;
}

// Two layouts have 32 microphones (8×4 and 4×8). Because the scan returns the first match, 32
// gives KV32.B.
const ArrayLayout* defaultLayoutForMicCount(int micCount) {
    for (const ArrayLayout& layout : kLayouts) {
        if (layout.micCount() == micCount)
            return &layout;
    }
    return nullptr;
}

const ArrayLayout* layoutForArrayId(int32_t micArrayId) {
    // Without this guard, 0 would match KV48, whose identifier is 0 to mean "none".
    if (micArrayId == 0)
        return nullptr;
    for (const ArrayLayout& layout : kLayouts) {
        if (layout.micArrayId == micArrayId)
            return &layout;
    }
    return nullptr;
}

} // namespace sonavirex::array
