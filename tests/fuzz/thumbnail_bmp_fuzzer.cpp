// A project's thumbnail as found on disk: the reader accepts exactly what
// the writer's layout, keeps the picture inside its claimed size, and what
// it accepts is written and read back to the same colours (fields a reader
// does not need, such as the resolution, are not checked).
#include "storage/session/thumbnail_bmp.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace sonavirex::storage;
    ThumbnailImage image;
    const bool decoded = decodeThumbnailBmp(data, size, image);
    if (decoded != (thumbnailBmpProblem(data, size) == nullptr)) {
        __builtin_trap();
    }
    if (!decoded) {
        if (image.width != 0 || image.height != 0 || !image.bgra.empty()) {
            __builtin_trap();
        }
        return 0;
    }
    if (image.width < 1 || image.height < 1 || image.width > kMaxThumbnailSide ||
        image.height > kMaxThumbnailSide ||
        image.bgra.size() != static_cast<size_t>(image.width) * image.height * 4) {
        __builtin_trap();
    }
    const auto again = encodeThumbnailBmp(image);
    ThumbnailImage reread;
    if (again.size() != size || !decodeThumbnailBmp(again.data(), again.size(), reread) ||
        reread.width != image.width || reread.height != image.height) {
        __builtin_trap();
    }
    for (size_t i = 0; i < image.bgra.size(); ++i) {
        if (i % 4 != 3 && reread.bgra[i] != image.bgra[i]) {
            __builtin_trap();
        }
    }
    return 0;
}
