/*
 * Turns packed 32-bit pixels into an RGB byte buffer plus a table of row pointers, then has libpng
 * encode them into a file. All allocation happens in writeRgbPng before encode runs. A failure to
 * open, encode, flush or close ends in false with a message in error.
 */
#include "tools/cli/png_writer.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <png.h>
#include <vector>

namespace sonavirex::cli {
namespace {

// Closes the file on each early return. writeRgbPng clears file after its own fclose, so the file
// is never closed twice.
struct FileCloser {
    FILE* file = nullptr;
    ~FileCloser() {
        if (file != nullptr) {
            std::fclose(file);
        }
    }
};

// libpng reports errors by longjmp; nothing with a destructor may live
// between setjmp and the calls that can jump, so the rows are made first.
bool encode(FILE* file, const std::vector<png_bytep>& rows, int width, int height,
            const std::string& title) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) {
        return false;
    }
    png_infop info = png_create_info_struct(png);
    // A later libpng error jumps back here with setjmp returning nonzero. The same cleanup
    // therefore serves a failed info allocation and any error while encoding.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_text text{};
    if (!title.empty()) {
        text.compression = PNG_TEXT_COMPRESSION_NONE;
        text.key = const_cast<png_charp>("Title");
        text.text = const_cast<png_charp>(title.c_str());
        png_set_text(png, info, &text, 1);
    }
    png_write_info(png, info);
    png_write_image(png, const_cast<png_bytepp>(rows.data()));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

bool writeRgbPng(const std::string& path, const uint32_t* pixels, int width, int height,
                 std::string& error, const std::string& title) {
    if (width <= 0 || height <= 0) {
        error = "empty picture";
        return false;
    }
    std::vector<png_byte> rgb(size_t(width) * size_t(height) * 3);
    std::vector<png_bytep> rows(static_cast<size_t>(height));
    for (size_t i = 0; i < size_t(width) * size_t(height); ++i) {
        // Red comes from bits 16–23, green from bits 8–15 and blue from bits 0–7, and the top byte
        // is dropped. For example, 0xFF102030 becomes 0x10, 0x20, 0x30.
        rgb[3 * i] = png_byte((pixels[i] >> 16) & 0xff);
        rgb[3 * i + 1] = png_byte((pixels[i] >> 8) & 0xff);
        rgb[3 * i + 2] = png_byte(pixels[i] & 0xff);
    }
    for (int y = 0; y < height; ++y) {
        // Each row pointer starts width × 3 bytes after the previous one; e.g. width 4 puts row 2
        // at byte 24.
        rows[size_t(y)] = rgb.data() + size_t(y) * size_t(width) * 3;
    }
    FileCloser out{std::fopen(path.c_str(), "wb")};
    if (out.file == nullptr) {
        error = std::string("cannot create ") + path + ": " + std::strerror(errno);
        return false;
    }
    // fflush and ferror catch data that libpng handed to stdio but that stdio failed to write.
    if (!encode(out.file, rows, width, height, title) || std::fflush(out.file) != 0 ||
        std::ferror(out.file) != 0) {
        error = std::string("cannot write ") + path;
        return false;
    }
    const int closed = std::fclose(out.file);
    out.file = nullptr;
    if (closed != 0) {
        error = std::string("cannot write ") + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace sonavirex::cli
