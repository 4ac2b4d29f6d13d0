/*
 * Fills the camera-mode table from a built-in list of 26 modes and derives the capture sizes from
 * it. Each row gives an identity text, a size, a frame rate, an aspect class and seven float
 * fields, which are copied unchanged into a CameraRecord; the class selects the ratio from
 * kAspectRatios. count treats the valid slots as packed from slot 0. So loadBuiltInCameraModes
 * clears every slot before filling, and buildCaptureSizeList reads only the counted slots.
 */
#include "video/capture/camera_mode_table.h"

#include <iterator>

namespace sonavirex::video {
namespace {

struct BuiltInMode {
    const char* identity;
    int width;
    int height;
    int frame_rate;
    int aspect_class;
    float fbs, vgsx, vgsy, vzcx, vzcy, vox, voy;
};

// Indexed by aspect_class: 0 is 4:3, 1 is 16:9 and 2 is 5:4. For example, the 1280 x 720 rows use
// class 1.
constexpr float kAspectRatios[] = {4.0f / 3.0f, 16.0f / 9.0f, 5.0f / 4.0f};

constexpr const char* k8530 = "VID_05A3&PID_8530";
constexpr const char* k9530 = "VID_05A3&PID_9530";
constexpr const char* k0317 = "VID_05A3&PID_0317";

// clang-format off
constexpr BuiltInMode kBuiltInModes[] = {
    {k8530,  640,  480, 30, 0, 1.15f, 1.0528169f, 0.78961265f, 1.15f, 1.15f, 0.019f, -0.035f},
    {k8530,  800,  600, 30, 0, 1.15f, 1.0528169f, 0.78961265f, 1.15f, 1.15f, 0.021f, -0.035f},
    {k8530, 1024,  768, 30, 0, 1.15f, 1.0528169f, 0.78961265f, 1.15f, 1.15f, 0.019f, -0.035f},
    {k8530, 1600, 1200, 15, 0, 1.15f, 1.0528169f, 0.78961265f, 1.15f, 1.15f, 0.013f, -0.02f},
    {k8530, 2048, 1536, 15, 0, 1.15f, 1.0528169f, 0.78961265f, 1.15f, 1.15f, 0.013f, -0.02f},
    {k8530, 1280,  720, 30, 1, 1.18f, 0.8f, 0.45f, 1.18f, 1.18f, 0.005f, -0.055f},
    {k8530, 1920, 1080, 30, 1, 1.16f, 0.8f, 0.45f, 1.16f, 1.16f, 0.005f, -0.069f},
    {k8530, 1280, 1024, 15, 2, 1.15f, 1.0f, 0.8f, 1.15f, 1.15f, 0.01f, -0.02f},
    {k9530,  640,  480, 30, 0, 1.15f, 1.0528169f, 0.78961265f, 1.15f, 1.15f, 0.019f, -0.035f},
    {k9530,  800,  600, 30, 0, 1.15f, 1.0528169f, 0.78961265f, 1.15f, 1.15f, 0.021f, -0.035f},
    {k9530, 1024,  768, 30, 0, 1.15f, 1.0528169f, 0.78961265f, 1.15f, 1.15f, 0.019f, -0.035f},
    {k9530, 1600, 1200, 15, 0, 1.15f, 1.0528169f, 0.78961265f, 1.15f, 1.15f, 0.013f, -0.02f},
    {k9530, 2048, 1536, 15, 0, 1.15f, 1.0528169f, 0.78961265f, 1.15f, 1.15f, 0.013f, -0.02f},
    {k9530, 1280,  720, 30, 1, 1.18f, 0.8f, 0.45f, 1.18f, 1.18f, 0.005f, -0.055f},
    {k9530, 1920, 1080, 30, 1, 1.18f, 0.8f, 0.45f, 1.18f, 1.18f, 0.005f, -0.055f},
    {k9530, 1280, 1024, 15, 2, 1.35f, 1.35f, 1.08f, 1.35f, 1.35f, 0.01f, -0.018f},
    {k0317,  640,  480, 30, 0, 1.15f, 1.0528169f, 0.78961265f, 1.15f, 1.15f, 0.019f, -0.035f},
    {k0317,  800,  600, 30, 0, 1.15f, 1.0528169f, 0.78961265f, 1.15f, 1.15f, 0.021f, -0.035f},
    {k0317, 1024,  768, 30, 0, 1.15f, 1.0528169f, 0.78961265f, 1.15f, 1.15f, 0.019f, -0.035f},
    {k0317, 1280,  960, 30, 0, 1.15f, 1.0528169f, 0.78961265f, 1.15f, 1.15f, 0.019f, -0.035f},
    {k0317, 1600, 1200, 15, 0, 1.15f, 1.0528169f, 0.78961265f, 1.15f, 1.15f, 0.013f, -0.02f},
    {k0317, 2048, 1536, 15, 0, 1.15f, 1.0528169f, 0.78961265f, 1.15f, 1.15f, 0.013f, -0.02f},
    {k0317, 2592, 1944, 15, 0, 1.15f, 1.0528169f, 0.78961265f, 1.15f, 1.15f, 0.01f, -0.01f},
    {k0317, 1280,  720, 30, 1, 1.18f, 0.8f, 0.45f, 1.18f, 1.18f, 0.005f, -0.055f},
    {k0317, 1920, 1080, 30, 1, 1.16f, 0.8f, 0.45f, 1.16f, 1.16f, 0.005f, -0.069f},
    {k0317, 3840, 2160, 30, 1, 1.16f, 0.8f, 0.45f, 1.16f, 1.16f, 0.005f, -0.069f},
};
// clang-format on
static_assert(std::size(kBuiltInModes) == 26);

} // namespace

int CameraModeTable::count() const {
    int n = 0;
    // Counting stops at the first invalid slot, so valid slots after a gap are not counted.
    while (n < kSlots && slots[n].valid != 0) {
        ++n;
    }
    return n;
}

bool loadBuiltInCameraModes(CameraModeTable& table) {
    // Clearing first leaves every slot past the built-in rows invalid, so count ends right after
    // them and nothing from earlier table contents survives.
    table.slots.fill(CameraRecord{});
    int copied = 0;
    for (const BuiltInMode& mode : kBuiltInModes) {
        CameraRecord& record = table.slots[copied++];
        record.setIdentity(mode.identity);
        record.valid = 1;
        record.mirror = 0;
        record.aspect_class = mode.aspect_class;
        record.width = mode.width;
        record.height = mode.height;
        record.frame_rate = mode.frame_rate;
        // max_width is the mode's own width, and mirror starts off.
        record.max_width = mode.width;
        record.aspect_ratio = kAspectRatios[mode.aspect_class];
        record.fbs = mode.fbs;
        record.vgsx = mode.vgsx;
        record.vgsy = mode.vgsy;
        record.vzcx = mode.vzcx;
        record.vzcy = mode.vzcy;
        record.vox = mode.vox;
        record.voy = mode.voy;
    }
    // The list holds 26 rows, as the static_assert fixes, so this returns true on every call.
    return copied > 0;
}

CaptureSizeList buildCaptureSizeList(const CameraModeTable& table) {
    CaptureSizeList list{};
    int used = 0;
    // Only the counted slots are read. A record with a zero width, height or frame rate is skipped
    // and the next one takes its place, so the used entries are packed from index 0 and the rest
    // keep their value-initialised contents. With the built-in table the first entry is {640, 480,
    // 30.0}.
    for (int slot = 0; slot < table.count(); ++slot) {
        const CameraRecord& record = table.slots[slot];
        if (record.width > 0 && record.height > 0 && record.frame_rate != 0) {
            list[used++] = {record.width, record.height, static_cast<float>(record.frame_rate)};
        }
    }
    return list;
}

} // namespace sonavirex::video
