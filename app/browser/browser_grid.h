#pragma once

// The thumbnail grid's geometry: how many columns fit, how tall a row is,
// which cell a point falls in, and where a thumbnail goes inside its cell.

namespace sonavirex::app {

// The thumbnail width of a "ThumbnailSize" (0 Small .. 3 Large); 312 for
// any other value.
int thumbnailWidth(int thumbnail_size);

struct GridLayout {
    int columns = 1;
    int rows = 0;
    int column_width = 0;
    int row_height = 0;
};

// client_width: the grid's width; scroll_bar_width: the panel of its scroll
// bar; text_height: the height of "Pp" in the grid's font.
GridLayout layoutGrid(int client_width, int scroll_bar_width, int thumbnail_size, int text_height,
                      int entries);

// The thumbnail's rectangle in a cell of cell_width x cell_height for a
// picture of picture_width x picture_height: the area 8 narrower and 40
// lower than the cell, 4 in from its top-left corner, the picture as wide
// as the area (scaled down when too tall), centred.
struct ThumbnailPlace {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};
ThumbnailPlace placeThumbnail(int cell_width, int cell_height, int picture_width,
                              int picture_height);

// Rows the wheel moves for a delta (120 a notch): at least one.
int wheelRows(int delta);

} // namespace sonavirex::app
