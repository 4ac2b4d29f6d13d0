// Messages a local process sends to the hand-over socket: only an absolute
// path without a NUL is ever handed on, and "done"/"restore" are exact.
#include "infra/startup/hand_over.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using sonavirex::HandOverRequest;
    const std::string_view message(reinterpret_cast<const char*>(data), size);
    std::string path = "left over";
    const HandOverRequest request = sonavirex::classifyHandOverMessage(message, path);
    if (request == HandOverRequest::Open) {
        if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos ||
            "open\n" + path != message) {
            __builtin_trap();
        }
    } else if (!path.empty()) {
        __builtin_trap();
    }
    if ((request == HandOverRequest::Done) != (message == "done") ||
        (request == HandOverRequest::Restore) != (message == "restore")) {
        __builtin_trap();
    }
    return 0;
}
