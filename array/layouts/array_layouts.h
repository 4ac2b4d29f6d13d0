#pragma once

// The microphone layouts of the arrays this program knows. They are used for
// the emulated array, for tests and benchmarks, and as the geometry of a model
// until its own stored record has been read. Each is a multi-arm logarithmic
// spiral: a few microphones near the centre and log-spaced radii along every
// arm give a well-spread set of pair spacings (short ones for high
// frequencies, long ones for resolution at low frequencies).
//
// Frame: origin at the array centre, x and y in the array plane, z pointing
// into the scene; metres; coordinates rounded to 0.1 mm.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace sonavirex::array {

struct MicPosition {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

// Samples arrive in 8-channel stream frames (one to three 16-channel devices)
// or in 32-channel stream frames (one 64-channel device).
enum class DeviceFamily { Channels16, Channels64 };

struct SpiralParameters {
    int arms = 0;
    int micsPerArm = 0;
    double innerRadius = 0.0; // metres, first microphone of each arm
    double outerRadius = 0.0; // metres, last microphone of each arm
    double spiralAngle = 0.0; // radians between the arm and the radius vector
};

struct ArrayLayout {
    std::string_view name;
    int32_t micArrayId = 0; // 0: no catalogue identifier
    DeviceFamily family = DeviceFamily::Channels16;
    int devices = 1;
    SpiralParameters spiral;

    int micCount() const { return spiral.arms * spiral.micsPerArm; }
    std::vector<MicPosition> positions() const;
};

// All built-in layouts, in the order 16, 32 (two variants), 48, 64.
std::span<const ArrayLayout> builtInLayouts();

// The default layout for a microphone count (16, 32, 48 or 64), or null.
const ArrayLayout* defaultLayoutForMicCount(int micCount);

// The layout with a catalogue identifier, or null.
const ArrayLayout* layoutForArrayId(int32_t micArrayId);

} // namespace sonavirex::array
