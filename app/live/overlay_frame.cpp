/*
 * Holds one overlay's inputs and composes them. capture or assign fill the BGR copy, its size, the
 * map copy and the alpha. composeInto blends the map over the picture with the kept pass tables,
 * then draws the level text on top.
 */
#include "app/live/overlay_frame.h"

#include "app/live/live_camera.h"
#include "app/mapview/pixel_font.h"
#include "engine/render/render_state.h"

#include <algorithm>

namespace sonavirex::app {

bool OverlayFrame::capture(const LiveCamera& camera, const engine::PublishedMap& map,
                           const engine::RenderState& render) {
    int width = 0;
    int height = 0;
    // The picture counts only when the camera reported one with a positive size and a buffer of at
    // least width × height × 3 bytes; 640×360 needs 691200.
    const bool video = camera.copyLatest(bgr_, width, height) != 0 && width > 0 && height > 0 &&
                       bgr_.size() >= size_t(width) * size_t(height) * 3;
    // The map is taken even without video, so a map alone still makes a frame.
    map_.takeLatest(map);
    width_ = video ? width : 0;
    height_ = video ? height : 0;
    if (!video && !map_.values().shown()) {
        return false;
    }
    alpha_ = render.transparency.load(std::memory_order_relaxed);
    return true;
}

bool OverlayFrame::assign(const uint8_t* bgr, int width, int height, const engine::MapValues& map,
                          int alpha) {
    const bool video = bgr != nullptr && width > 0 && height > 0;
    const bool shown = map.shown();
    if (!video && !shown) {
        return false;
    }
    width_ = video ? width : 0;
    height_ = video ? height : 0;
    if (video) {
        bgr_.assign(bgr, bgr + size_t(width) * size_t(height) * 3);
    }
    if (shown) {
        map_.assign(map.values, map.width, map.height, map.colouring);
    } else {
        map_.clear();
    }
    alpha_ = alpha;
    return true;
}

engine::CameraPicture OverlayFrame::picture() const {
    // A zero width marks "no video": callers get an empty picture, and size() falls back to the
    // map's.
    if (width_ <= 0) {
        return {};
    }
    return {bgr_.data(), width_, height_};
}

void OverlayFrame::composeInto(const engine::PixelSurface& target) const {
    engine::composeOverlay(picture(), map(), alpha_, calibration_, target, pass_.pass);
    if (!level_text_.empty()) {
        constexpr int kMargin = 4;
        // x puts the text's right end kMargin pixels from the right edge. The shadow is drawn
        // first, one pixel up and left, so the white text covers it.
        const int x = target.width - kMargin - pixelTextWidth(level_text_);
        drawPixelText(target, x - 1, kMargin - 1, level_text_, 0xff000000u); // shadow
        drawPixelText(target, x, kMargin, level_text_, 0xffffffffu);
    }
}

} // namespace sonavirex::app
