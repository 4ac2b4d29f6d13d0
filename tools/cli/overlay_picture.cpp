#include "tools/cli/overlay_picture.h"

#include "engine/render/overlay_blend.h"

namespace sonavirex::cli {

bool OverlayPicture::compose(const app::LiveCamera& camera, const app::LiveEngineHost& host) {
    int width = 0;
    int height = 0;
    if (camera.copyLatest(bgr_, width, height) == 0 || width <= 0 || height <= 0 ||
        bgr_.size() < size_t(width) * size_t(height) * 3) {
        return false;
    }
    width_ = width;
    height_ = height;
    pixels_.resize(size_t(width) * size_t(height));
    for (size_t p = 0; p < pixels_.size(); ++p) {
        pixels_[p] = 0xFF000000u | uint32_t(bgr_[3 * p + 2]) << 16 |
                     uint32_t(bgr_[3 * p + 1]) << 8 | uint32_t(bgr_[3 * p]);
    }
    host.bitmap().read([&](const uint32_t* map, int w, int h) {
        const engine::PixelSurface target{pixels_.data(), width, height, width};
        engine::blendMapOverlay(map, w, h, target, engine::OverlayRect{0, 0, width, height},
                                engine::OverlayMode::KeyBlack, 255);
    });
    return true;
}

} // namespace sonavirex::cli
