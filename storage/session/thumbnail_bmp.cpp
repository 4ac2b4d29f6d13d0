/*
 * Encodes and decodes the project thumbnail as a 32-bit BMP in memory, and moves it to and from
 * disk. encodeThumbnailBmp fills both headers with the little-endian put16/put32 helpers and flips
 * rows from top-first to bottom-up; writeThumbnailBmp saves that image through an
 * AtomicFileWriter. thumbnailBmpProblem checks every header field and the length against what the
 * encoder writes. decodeThumbnailBmp runs that check before flipping rows back, and
 * readThumbnailBmp loads the whole file first.
 */
#include "storage/session/thumbnail_bmp.h"

#include "infra/files/atomic_file_writer.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace sonavirex::storage {
namespace {

constexpr uint32_t kFileHeaderBytes = 14;
constexpr uint32_t kInfoHeaderBytes = 40;
// This is the largest file the encoder makes, 16384 x 16384 x 4 + 54 = 1073741878 bytes;
// readThumbnailBmp refuses longer files before allocating.
constexpr uint64_t kMaxFileBytes =
    uint64_t(kMaxThumbnailSide) * kMaxThumbnailSide * 4 + kBmpHeaderBytes;

void put16(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

void put32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

uint16_t get16(const uint8_t* at) {
    return static_cast<uint16_t>(at[0] | (at[1] << 8));
}

uint32_t get32(const uint8_t* at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

// The upper bound keeps width x height x 4 within the 32-bit size fields: 16384 x 16384 x 4 is
// 1073741824.
bool sideOk(int64_t side) {
    return side > 0 && side <= kMaxThumbnailSide;
}

} // namespace

std::vector<uint8_t> encodeThumbnailBmp(const ThumbnailImage& image) {
    if (!sideOk(image.width) || !sideOk(image.height)) {
        return {};
    }
    // A 2 x 3 picture gives rows of 8 bytes, 24 pixel bytes and a 78-byte file.
    const uint64_t row = uint64_t(image.width) * 4;
    const uint64_t pixels = row * uint64_t(image.height);
    // Bytes past width x height x 4 are ignored.
    if (image.bgra.size() < pixels) {
        return {};
    }
    std::vector<uint8_t> file(kBmpHeaderBytes + pixels, 0);
    uint8_t* h = file.data();
    h[0] = 'B';
    h[1] = 'M';
    // The file header holds the total size at byte 2 and the pixel offset at byte 10; bytes 6 to 9
    // keep the zeros the vector was filled with.
    put32(h + 2, static_cast<uint32_t>(pixels + kBmpHeaderBytes));
    put32(h + 10, kBmpHeaderBytes);
    uint8_t* info = h + kFileHeaderBytes;
    // The information header holds its size, width, height, planes, bits per pixel, compression
    // and image size at offsets 0 to 20; the remaining fields stay 0.
    put32(info + 0, kInfoHeaderBytes);
    put32(info + 4, static_cast<uint32_t>(image.width));
    put32(info + 8, static_cast<uint32_t>(image.height)); // positive: bottom-up rows
    put16(info + 12, 1);
    put16(info + 14, 32);
    put32(info + 16, 0); // no compression
    put32(info + 20, static_cast<uint32_t>(pixels));
    for (int y = 0; y < image.height; ++y) {
        // File row y holds picture row height - 1 - y, so the top row is written last.
        const uint8_t* src = image.bgra.data() + row * uint64_t(image.height - 1 - y);
        uint8_t* dst = file.data() + kBmpHeaderBytes + row * uint64_t(y);
        for (uint64_t x = 0; x < row; x += 4) {
            dst[x] = src[x];
            dst[x + 1] = src[x + 1];
            dst[x + 2] = src[x + 2];
            // The fourth byte is written as 0 whatever the source holds.
            dst[x + 3] = 0;
        }
    }
    return file;
}

bool writeThumbnailBmp(const std::string& path, const ThumbnailImage& image) {
    const std::vector<uint8_t> file = encodeThumbnailBmp(image);
    AtomicFileWriter writer;
    // An empty encoding stops before begin, so nothing is opened at path.
    return !file.empty() && writer.begin(path) && writer.write(file.data(), file.size()) &&
           writer.commit();
}

const char* thumbnailBmpProblem(const uint8_t* bytes, size_t size) {
    if (bytes == nullptr || size < kBmpHeaderBytes) {
        return "shorter than its headers";
    }
    if (bytes[0] != 'B' || bytes[1] != 'M') {
        return "no BM signature";
    }
    const uint8_t* info = bytes + kFileHeaderBytes;
    // Every header field lies within the first 54 bytes, which the size test above guarantees.
    if (get32(bytes + 10) != kBmpHeaderBytes) {
        return "pixel offset is not 54";
    }
    if (get32(info) != kInfoHeaderBytes) {
        return "information header size is not 40";
    }
    const auto width = static_cast<int32_t>(get32(info + 4));
    // The sides are read as signed, so a negative height (a top-down BMP) fails sideOk.
    const auto height = static_cast<int32_t>(get32(info + 8));
    if (!sideOk(width) || !sideOk(height)) {
        return "width or height outside 1..16384";
    }
    if (get16(info + 12) != 1) {
        return "planes is not 1";
    }
    if (get16(info + 14) != 32) {
        return "not 32 bits per pixel";
    }
    if (get32(info + 16) != 0) {
        return "compressed";
    }
    const uint64_t pixels = uint64_t(width) * uint64_t(height) * 4;
    // This is checked after the sides, so the product is at most 1073741824 and is compared
    // against a 32-bit field.
    if (get32(info + 20) != pixels) {
        return "image size is not width x height x 4";
    }
    if (get32(bytes + 2) != pixels + kBmpHeaderBytes) {
        return "file size field does not match";
    }
    // The length must be exact: trailing bytes are refused as well as missing ones.
    if (size != pixels + kBmpHeaderBytes) {
        return "file length does not match";
    }
    return nullptr;
}

bool decodeThumbnailBmp(const uint8_t* bytes, size_t size, ThumbnailImage& image) {
    // The picture is cleared first so that every false return leaves it empty.
    image = ThumbnailImage{};
    if (thumbnailBmpProblem(bytes, size) != nullptr) {
        return false;
    }
    const uint8_t* info = bytes + kFileHeaderBytes;
    image.width = static_cast<int>(get32(info + 4));
    image.height = static_cast<int>(get32(info + 8));
    const uint64_t row = uint64_t(image.width) * 4;
    image.bgra.resize(row * uint64_t(image.height));
    for (int y = 0; y < image.height; ++y) {
        std::memcpy(image.bgra.data() + row * uint64_t(y),
                    bytes + kBmpHeaderBytes + row * uint64_t(image.height - 1 - y), row);
    }
    return true;
}

bool readThumbnailBmp(const std::string& path, ThumbnailImage& image) {
    image = ThumbnailImage{};
    // The file is opened at its end so that tellg gives the length.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        return false;
    }
    const std::streamoff length = in.tellg();
    // A negative tellg means the length could not be read.
    if (length < 0 || uint64_t(length) > kMaxFileBytes) {
        return false;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), length)) {
        return false;
    }
    return decodeThumbnailBmp(bytes.data(), bytes.size(), image);
}

} // namespace sonavirex::storage
