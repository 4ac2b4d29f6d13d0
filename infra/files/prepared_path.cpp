#include "prepared_path.h"

#include "infra/files/text_routines.h"
#include "infra/log/diagnostic_log.h"

#include <climits>

namespace sonavirex {

namespace {

constexpr std::string_view kFileScheme = "file://";
constexpr std::string_view kLocalHost = "localhost";

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    const char upper = asciiUpper(c);
    if (upper >= 'A' && upper <= 'F') {
        return upper - 'A' + 10;
    }
    return -1;
}

PathRefusal percentDecode(std::string_view encoded, std::string& decoded) {
    decoded.clear();
    decoded.reserve(encoded.size());
    for (size_t i = 0; i < encoded.size(); ++i) {
        if (encoded[i] != '%') {
            decoded += encoded[i];
            continue;
        }
        // Both i+1 and i+2 must be in range: a lone '%' or a "%4" at the end is a bad escape.
        if (i + 2 >= encoded.size()) {
            return PathRefusal::BadEscape;
        }
        const int high = hexValue(encoded[i + 1]);
        const int low = hexValue(encoded[i + 2]);
        if (high < 0 || low < 0) {
            return PathRefusal::BadEscape;
        }
        // Example: "%2F" gives 2*16+15 = 47, a '/' byte, which then counts as a separator like any
        // other.
        const char byte = static_cast<char>(high * 16 + low);
        if (byte == '\0') {
            return PathRefusal::EmbeddedNul;
        }
        decoded += byte;
        i += 2;
    }
    return PathRefusal::None;
}

// The part of a "file://" address after the host, or nullopt for a host that
// is not this machine.
std::optional<std::string_view> localPart(std::string_view address) {
    if (address.starts_with('/')) {
        return address;
    }
    // The size check keeps address[9] in range. "localhost/x" yields "/x", while "localhostx/" or
    // "localhost" alone is a network path.
    if (address.size() > kLocalHost.size() &&
        equalsIgnoringCase(address.substr(0, kLocalHost.size()), kLocalHost) &&
        address[kLocalHost.size()] == '/') {
        return address.substr(kLocalHost.size());
    }
    return std::nullopt;
}

PathRefusal checkLengths(std::string_view path) {
    if (path.empty()) {
        return PathRefusal::Empty;
    }
    if (path.find('\0') != std::string_view::npos) {
        return PathRefusal::EmbeddedNul;
    }
    // PATH_MAX counts the terminating NUL.
    if (path.size() >= PATH_MAX) {
        return PathRefusal::TooLong;
    }
    size_t name_start = 0;
    // Checks each name between slashes, including an empty one after a trailing slash. The loop
    // ends once name_start passes size, which happens right after the last name.
    while (name_start <= path.size()) {
        size_t name_end = path.find('/', name_start);
        if (name_end == std::string_view::npos) {
            name_end = path.size();
        }
        if (name_end - name_start > NAME_MAX) {
            return PathRefusal::NameTooLong;
        }
        name_start = name_end + 1;
    }
    return PathRefusal::None;
}

} // namespace

PreparedPath preparePath(std::string_view raw) {
    PreparedPath prepared;
    if (raw.size() >= kFileScheme.size() &&
        equalsIgnoringCase(raw.substr(0, kFileScheme.size()), kFileScheme)) {
        const std::string_view address = raw.substr(kFileScheme.size());
        if (address.empty()) {
            prepared.refusal = PathRefusal::Empty;
            return prepared;
        }
        const std::optional<std::string_view> local = localPart(address);
        if (!local) {
            prepared.refusal = PathRefusal::NetworkPath;
            return prepared;
        }
        // Decoding comes before checkLengths, so the limits and the NUL check apply to the decoded
        // bytes; "%00" already fails here.
        prepared.refusal = percentDecode(*local, prepared.path);
        if (!prepared.ok()) {
            prepared.path.clear();
            return prepared;
        }
    } else {
        prepared.path.assign(raw);
    }
    prepared.refusal = checkLengths(prepared.path);
    if (!prepared.ok()) {
        prepared.path.clear();
    }
    return prepared;
}

std::optional<std::string> preparePathOrLog(std::string_view raw) {
    PreparedPath prepared = preparePath(raw);
    if (prepared.ok()) {
        return std::move(prepared.path);
    }
    // A refused path can be longer than a log line; its start identifies it.
    constexpr size_t kShownBytes = 300;
    // Logs at most the first 300 bytes of raw, not the prepared path, adding "..." when cut. %.*s
    // takes the length as an int because a string_view need not end in NUL.
    const size_t shown = raw.size() < kShownBytes ? raw.size() : kShownBytes;
    log("Path refused (%s): '%.*s%s'\r\n", pathRefusalText(prepared.refusal),
        static_cast<int>(shown), raw.data(), shown < raw.size() ? "..." : "");
    return std::nullopt;
}

const char* pathRefusalText(PathRefusal refusal) {
    switch (refusal) {
    case PathRefusal::None:
        return "none";
    case PathRefusal::Empty:
        return "empty";
    case PathRefusal::EmbeddedNul:
        return "contains a NUL byte";
    case PathRefusal::NetworkPath:
        return "network path";
    case PathRefusal::BadEscape:
        return "malformed percent escape";
    case PathRefusal::TooLong:
        return "path too long";
    case PathRefusal::NameTooLong:
        return "file name too long";
    }
    // Reached only for a value outside the enumerators.
    return "unknown";
}

bool isRemoteLookingPath(std::string_view raw) {
    return startsWithIgnoringCase(raw, "http://") || startsWithIgnoringCase(raw, "https://") ||
           raw.starts_with("//");
}

} // namespace sonavirex
