#pragma once

// The files of one project and where they are: the one table of canonical
// extensions (matched without regard to case), and the current project's
// paths made from a project or container path.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace sonavirex::storage {

enum class ProjectMember { Settings, Audio, Video, Levels, Comments, Thumbnail, Container };

inline constexpr size_t kProjectMemberKinds = 7;

// ".SXProj", ".SXA", ".AVI", ".SXM", ".SXSUB", ".BMP", ".Sonavirex".
std::string_view canonicalExtension(ProjectMember member);
// The member an extension (with its dot) names, in any case; none for others.
std::optional<ProjectMember> memberForExtension(std::string_view extension);
// Every extension of the table, in member order.
const std::array<std::string_view, kProjectMemberKinds>& projectExtensions();

// The file base + the member's extension as it exists, its extension in any
// case (".SXSub" as well as ".SXSUB"); the canonical name when none exists.
std::string existingMemberFile(const std::string& base, ProjectMember member);

struct CurrentProject {
    bool valid = false;
    bool container = false;
    std::string name; // the file name without its extension
    std::string settings;
    std::string audio;
    std::string video;
    std::string levels;
    std::string comments;
    std::string thumbnail;
};

// The project a path names. A container's settings, level track, comments
// and thumbnail live in the cache folder under the container's name, while
// its audio and video are read in place from the container itself. Not
// valid for a path without a file name.
CurrentProject projectForPath(const std::string& path, const std::string& cache_folder);

} // namespace sonavirex::storage
