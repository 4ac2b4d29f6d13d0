#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sonavirex {

// Why a path was not handed to the system.
enum class PathRefusal {
    None,
    Empty,
    EmbeddedNul, // a NUL byte, written or as "%00": the system would see a shorter path
    NetworkPath, // "file://host/..." with a host other than localhost
    BadEscape,   // '%' not followed by two hex digits in a "file://" path
    TooLong,     // PATH_MAX bytes or more
    NameTooLong, // one name longer than NAME_MAX bytes
};

struct PreparedPath {
    std::string path;
    PathRefusal refusal = PathRefusal::None;

    bool ok() const { return refusal == PathRefusal::None; }
};

// What every file routine does to a path before the system sees it. A leading
// "file://" (any case) is removed and the rest percent-decoded; "file:///abs"
// and "file://localhost/abs" both give "/abs". Other paths pass unchanged:
// bytes go through as they are (UTF-8 on our side), '/' is the only
// separator. Paths the system would cut or misread are refused, never cut.
PreparedPath preparePath(std::string_view raw);

// As preparePath, and logs the refusal.
std::optional<std::string> preparePathOrLog(std::string_view raw);

const char* pathRefusalText(PathRefusal refusal);

// "http://", "https://" (any case) or two leading slashes: such a path is
// never looked up, so that asking about it cannot cause network traffic.
bool isRemoteLookingPath(std::string_view raw);

} // namespace sonavirex
