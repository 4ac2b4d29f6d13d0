#pragma once

// The project thumbnail: a 32-bit BMP with the 14-byte file header and the
// 40-byte information header (54 bytes before the pixels), rows bottom-up,
// no compression. The reader accepts exactly what the writer makes and
// nothing else, so a damaged thumbnail is simply not shown.

#include <cstdint>
#include <string>
#include <vector>

namespace sonavirex::storage {

inline constexpr uint32_t kBmpHeaderBytes = 54;
inline constexpr int kMaxThumbnailSide = 16384;

struct ThumbnailImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bgra; // top row first, 4 bytes a pixel (blue, green, red, 0)
};

// The file image of a picture given top row first as BGRA; empty when a
// side is not 1 .. 16384 or the pixels are fewer than width x height x 4.
std::vector<uint8_t> encodeThumbnailBmp(const ThumbnailImage& image);
bool writeThumbnailBmp(const std::string& path, const ThumbnailImage& image);

// Null when the bytes are a thumbnail this program writes, else the reason.
const char* thumbnailBmpProblem(const uint8_t* bytes, size_t size);
// The picture, top row first; false (and an empty picture) when the bytes
// are not exactly such a thumbnail.
bool decodeThumbnailBmp(const uint8_t* bytes, size_t size, ThumbnailImage& image);
bool readThumbnailBmp(const std::string& path, ThumbnailImage& image);

} // namespace sonavirex::storage
