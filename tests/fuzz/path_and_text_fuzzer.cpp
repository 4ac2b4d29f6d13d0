// Paths and texts from outside (command lines, project files, dropped URIs):
// preparation must refuse or give a path the system reads exactly, and the
// UTF-8 helpers must always give valid text that survives a round trip.
#include "infra/files/path_routines.h"
#include "infra/files/prepared_path.h"
#include "infra/files/utf8_text.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace sonavirex;
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    const PreparedPath prepared = preparePath(input);
    if (prepared.ok() && (prepared.path.empty() || prepared.path.size() >= PATH_MAX ||
                          prepared.path.find('\0') != std::string::npos)) {
        __builtin_trap();
    }
    [[maybe_unused]] const std::string title = fileTitle(input);
    [[maybe_unused]] const std::string stem = pathWithoutExtension(input);

    const std::string clean = sanitizeUtf8(input);
    if (!isValidUtf8(clean)) {
        __builtin_trap();
    }
    if (isValidUtf8(input) && utf16ToUtf8(utf8ToUtf16(input)) != input) {
        __builtin_trap();
    }
    if (utf16ToUtf8(utf8ToUtf16(clean)) != clean) {
        __builtin_trap();
    }
    return 0;
}
