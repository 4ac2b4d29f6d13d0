#include "tools/cli/overlay_picture.h"

#include <cstddef>

namespace sonavirex::cli {

bool OverlayPicture::compose(const app::OverlayFrame& frame) {
    const engine::OverlaySize size = frame.size();
    if (size.width <= 0 || size.height <= 0) {
        return false;
    }
    width_ = size.width;
    height_ = size.height;
    pixels_.resize(size_t(width_) * size_t(height_));
    frame.composeInto(engine::PixelSurface{pixels_.data(), width_, height_, width_});
    return true;
}

} // namespace sonavirex::cli
