/*
 * Pure geometry helpers for the thumbnail grid. layoutGrid picks the column count from the width
 * left after the scroll bar and sizes each row to four text lines plus a 4:3 picture.
 * placeThumbnail fits a picture into a cell while keeping its aspect ratio, and wheelRows turns
 * wheel deltas into rows.
 */
#include "app/browser/browser_grid.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace sonavirex::app {

int thumbnailWidth(int thumbnail_size) {
    static constexpr int kWidths[] = {254, 312, 384, 460};
    return thumbnail_size >= 0 && thumbnail_size < 4 ? kWidths[thumbnail_size] : 312;
}

GridLayout layoutGrid(int client_width, int scroll_bar_width, int thumbnail_size, int text_height,
                      int entries) {
    GridLayout layout;
    const int available = std::max(1, client_width - scroll_bar_width - 1);
    // Example: a client width of 1000 with a 17 scroll bar leaves 982. At size 1 (312) that gives
    // 3 columns of 327, and 10 entries need 4 rows.
    layout.columns = std::clamp(available / thumbnailWidth(thumbnail_size), 1, 16);
    layout.rows = entries <= 0 ? 0 : (entries + layout.columns - 1) / layout.columns;
    layout.column_width = available / layout.columns;
    // Four text lines, plus a picture area three quarters of the column width, plus 4. A text
    // height of 16 and a width of 327 give 313.
    layout.row_height = int(4.0 * text_height + layout.column_width * 0.75 + 4.0);
    return layout;
}

ThumbnailPlace placeThumbnail(int cell_width, int cell_height, int picture_width,
                              int picture_height) {
    ThumbnailPlace place;
    const int area_width = cell_width - 8;
    const int area_height = cell_height - 40;
    // A degenerate cell or picture returns an all-zero rectangle.
    if (area_width <= 0 || area_height <= 0 || picture_width <= 0 || picture_height <= 0) {
        return place;
    }
    const double aspect = double(picture_height) / picture_width;
    double width = area_width;
    double height = aspect * width;
    // Example: a 1280x720 picture in a 319x273 area fits at full width as 319x179, centred 47
    // below the area's top.
    if (height > area_height) {
        width *= area_height / height;
        height = area_height;
    }
    place.width = int(width);
    place.height = int(height);
    place.x = 4 + (area_width - place.width) / 2;
    place.y = 4 + (area_height - place.height) / 2;
    return place;
}

int wheelRows(int delta) {
    // Integer division: a delta of 240 moves 2 rows, and one of 60 still moves 1.
    return std::max(1, std::abs(delta) / 120);
}

} // namespace sonavirex::app
