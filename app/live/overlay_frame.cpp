#include "app/live/overlay_frame.h"

#include "app/live/live_camera.h"
#include "app/mapview/pixel_font.h"
#include "engine/render/map_bitmap.h"
#include "engine/render/render_state.h"

#include <algorithm>

namespace sonavirex::app {

bool OverlayFrame::capture(const LiveCamera& camera, const engine::MapBitmap& bitmap,
                           const engine::RenderState& render) {
    int width = 0;
    int height = 0;
    const bool video = camera.copyLatest(bgr_, width, height) != 0 && width > 0 && height > 0 &&
                       bgr_.size() >= size_t(width) * size_t(height) * 3;
    int map_width = 0;
    int map_height = 0;
    bitmap.read([&](const uint32_t* pixels, int w, int h) {
        if (pixels == nullptr || w <= 0 || h <= 0) {
            return;
        }
        map_.assign(pixels, pixels + size_t(w) * size_t(h));
        map_width = w;
        map_height = h;
    });
    if (!video && map_width == 0) {
        return false;
    }
    width_ = video ? width : 0;
    height_ = video ? height : 0;
    map_width_ = map_width;
    map_height_ = map_height;
    alpha_ = render.transparency.load(std::memory_order_relaxed);
    return true;
}

bool OverlayFrame::assign(const uint8_t* bgr, int width, int height, const uint32_t* map,
                          int map_width, int map_height, int alpha) {
    const bool video = bgr != nullptr && width > 0 && height > 0;
    const bool shown = map != nullptr && map_width > 0 && map_height > 0;
    if (!video && !shown) {
        return false;
    }
    width_ = video ? width : 0;
    height_ = video ? height : 0;
    if (video) {
        bgr_.assign(bgr, bgr + size_t(width) * size_t(height) * 3);
    }
    map_width_ = shown ? map_width : 0;
    map_height_ = shown ? map_height : 0;
    if (shown) {
        map_.assign(map, map + size_t(map_width) * size_t(map_height));
    }
    alpha_ = alpha;
    return true;
}

engine::CameraPicture OverlayFrame::picture() const {
    if (width_ <= 0) {
        return {};
    }
    return {bgr_.data(), width_, height_};
}

engine::MapPicture OverlayFrame::map() const {
    if (map_width_ <= 0) {
        return {};
    }
    return {map_.data(), map_width_, map_height_};
}

void OverlayFrame::composeInto(const engine::PixelSurface& target) const {
    engine::composeOverlay(picture(), map(), alpha_, calibration_, target);
    if (!level_text_.empty()) {
        constexpr int kMargin = 4;
        const int x = target.width - kMargin - pixelTextWidth(level_text_);
        drawPixelText(target, x - 1, kMargin - 1, level_text_, 0xff000000u); // shadow
        drawPixelText(target, x, kMargin, level_text_, 0xffffffffu);
    }
}

} // namespace sonavirex::app
