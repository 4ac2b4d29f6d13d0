/*
 * Steps the click icon once per frame: a held button shows icon 0, and each released frame
 * advances one icon until kClickIcons is reached, then none.
 */
#include "video/capture/click_indicator.h"

#include "video/capture/pointer_drawing.h"

namespace sonavirex::video {

int ClickIndicator::step(bool button_down) {
    if (button_down) {
        after_release_ = 0;
        return 0;
    }
    if (after_release_ < 0) {
        return -1;
    }
    ++after_release_;
    if (after_release_ >= kClickIcons) {
        after_release_ = -1;
        return -1;
    }
    return after_release_;
}

} // namespace sonavirex::video
