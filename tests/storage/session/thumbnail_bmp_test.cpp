/*
 * Tests the thumbnail BMP codec: an image of width, height and BGRA bytes becomes an uncompressed
 * 32-bit, bottom-up BMP with a 54-byte header, and is written to and read back from a file.
 * Encoding refuses sizes out of range and short pixel buffers. The reader accepts only the exact
 * form the writer produces: each tampered copy of a good file must be rejected by both
 * thumbnailBmpProblem and decodeThumbnailBmp, leaving no pixels. The field helpers copy bytes in
 * host order, which matches the BMP's little-endian fields on a little-endian machine.
 */
#include "storage/session/thumbnail_bmp.h"
#include "support/temp_folder.h"

#include <cstring>
#include <functional>
#include <string>

#include <gtest/gtest.h>

namespace sonavirex::storage {
namespace {

// Each byte is i * 7 + 1 cut to a byte, with every fourth (alpha) byte zero, so rows differ and a
// wrong row order shows.
ThumbnailImage picture(int width, int height) {
    ThumbnailImage image;
    image.width = width;
    image.height = height;
    image.bgra.resize(size_t(width) * height * 4);
    for (size_t i = 0; i < image.bgra.size(); ++i) {
        image.bgra[i] = (i % 4 == 3) ? 0 : static_cast<uint8_t>(i * 7 + 1);
    }
    return image;
}

uint32_t field32(const std::vector<uint8_t>& f, size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, f.data() + at, 4);
    return v;
}

void set32(std::vector<uint8_t>& f, size_t at, uint32_t v) {
    std::memcpy(f.data() + at, &v, 4);
}

void set16(std::vector<uint8_t>& f, size_t at, uint16_t v) {
    std::memcpy(f.data() + at, &v, 2);
}

TEST(ThumbnailBmp, HeaderBytesOfAThreeByTwoPicture) {
    const std::vector<uint8_t> file = encodeThumbnailBmp(picture(3, 2));
    // 54 header bytes plus 3 * 2 * 4 pixel bytes make 78, the value in the size field; 24 is the
    // pixel size 3 * 2 * 4.
    ASSERT_EQ(file.size(), 54u + 3 * 2 * 4);
    const uint8_t expected[54] = {
        'B', 'M', 78, 0, 0,  0, 0, 0, 0, 0, 54, 0, 0, 0,        // file header
        40,  0,   0,  0, 3,  0, 0, 0, 2, 0, 0,  0, 1, 0, 32, 0, // size, width, height, planes, bits
        0,   0,   0,  0, 24, 0, 0, 0,                           // no compression, image size
        0,   0,   0,  0, 0,  0, 0, 0, 0, 0, 0,  0, 0, 0, 0,  0}; // resolution, colour counts
    EXPECT_EQ(std::memcmp(file.data(), expected, 54), 0);
    // Bottom-up: the file's first row is the picture's last.
    const ThumbnailImage image = picture(3, 2);
    // The picture's second row starts at byte 12 (3 pixels of 4 bytes) and must come first in the
    // file.
    EXPECT_EQ(std::memcmp(file.data() + 54, image.bgra.data() + 12, 12), 0);
}

TEST(ThumbnailBmp, RoundTripThroughAFile) {
    test::TempFolder folder;
    const ThumbnailImage image = picture(320, 180);
    ASSERT_TRUE(writeThumbnailBmp(folder.file("t.BMP"), image));
    ThumbnailImage back;
    ASSERT_TRUE(readThumbnailBmp(folder.file("t.BMP"), back));
    EXPECT_EQ(back.width, 320);
    EXPECT_EQ(back.height, 180);
    EXPECT_EQ(back.bgra, image.bgra);
}

TEST(ThumbnailBmp, WriterRefusesSizesOutOfRange) {
    struct Case {
        int width;
        int height;
    } cases[] = {{0, 1}, {1, 0}, {-1, 5}, {16385, 1}, {1, 16385}};
    for (const Case& c : cases) {
        ThumbnailImage image;
        image.width = c.width;
        image.height = c.height;
        image.bgra.resize(64);
        EXPECT_TRUE(encodeThumbnailBmp(image).empty()) << c.width << "x" << c.height;
    }
    ThumbnailImage short_pixels = picture(4, 4);
    // One byte fewer than width * height * 4 is also refused.
    short_pixels.bgra.pop_back();
    EXPECT_TRUE(encodeThumbnailBmp(short_pixels).empty());
}

TEST(ThumbnailBmp, ReaderAcceptsOnlyTheWrittenForm) {
    const std::vector<uint8_t> good = encodeThumbnailBmp(picture(4, 3));
    // A null result means accepted; any other value names the problem.
    ASSERT_EQ(thumbnailBmpProblem(good.data(), good.size()), nullptr);
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> change;
    } cases[] = {
        {"signature", [](auto& f) { f[1] = 'A'; }},
        {"file size field", [](auto& f) { set32(f, 2, field32(f, 2) + 1); }},
        {"pixel offset", [](auto& f) { set32(f, 10, 58); }},
        {"info size", [](auto& f) { set32(f, 14, 108); }},
        {"width 0", [](auto& f) { set32(f, 18, 0); }},
        {"negative height (top-down)", [](auto& f) { set32(f, 22, uint32_t(-3)); }},
        {"width over 16384", [](auto& f) { set32(f, 18, 16385); }},
        {"planes", [](auto& f) { set16(f, 26, 2); }},
        {"24 bits", [](auto& f) { set16(f, 28, 24); }},
        {"compression", [](auto& f) { set32(f, 30, 3); }},
        {"image size", [](auto& f) { set32(f, 34, field32(f, 34) - 4); }},
        {"one byte short", [](auto& f) { f.pop_back(); }},
        {"one byte long", [](auto& f) { f.push_back(0); }},
        {"headers only", [](auto& f) { f.resize(54); }},
        {"truncated header", [](auto& f) { f.resize(53); }},
        // Sizes whose product overflows 32 bits must not pass as small.
        {"overflowing sizes",
         [](auto& f) {
             // 0x10000 * 0x10000 * 4 = 2^34, which wraps to 0 in 32 bits and could match a small
             // image size.
             set32(f, 18, 0x10000);
             set32(f, 22, 0x10000);
         }},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> file = good;
        c.change(file);
        EXPECT_NE(thumbnailBmpProblem(file.data(), file.size()), nullptr) << c.what;
        ThumbnailImage image;
        EXPECT_FALSE(decodeThumbnailBmp(file.data(), file.size(), image)) << c.what;
        // A rejected file leaves the output image without pixels.
        EXPECT_TRUE(image.bgra.empty()) << c.what;
    }
}

} // namespace
} // namespace sonavirex::storage
