/*
 * Maps project members to file extensions and builds file paths for a project. The kExtensions
 * table is indexed by ProjectMember value, so memberForExtension turns a table index back into a
 * member; the table order must follow the enum. existingMemberFile and projectForPath build names
 * from that table through canonicalExtension. The first probes the disk, while the second only
 * composes paths.
 */
#include "storage/session/project_paths.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace sonavirex::storage {
namespace {

constexpr std::array<std::string_view, kProjectMemberKinds> kExtensions = {
    ".SXProj", ".SXA", ".AVI", ".SXM", ".SXSUB", ".BMP", ".Sonavirex"};

bool equalNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

} // namespace

std::string_view canonicalExtension(ProjectMember member) {
    // at() throws std::out_of_range for a value outside the seven members instead of reading past
    // the table.
    return kExtensions.at(static_cast<size_t>(member));
}

std::optional<ProjectMember> memberForExtension(std::string_view extension) {
    for (size_t i = 0; i < kExtensions.size(); ++i) {
        if (equalNoCase(kExtensions[i], extension)) {
            return static_cast<ProjectMember>(i);
        }
    }
    return std::nullopt;
}

const std::array<std::string_view, kProjectMemberKinds>& projectExtensions() {
    return kExtensions;
}

std::string existingMemberFile(const std::string& base, ProjectMember member) {
    namespace fs = std::filesystem;
    const std::string exact = base + std::string(canonicalExtension(member));
    std::error_code ec;
    if (fs::is_regular_file(exact, ec)) {
        return exact;
    }
    const fs::path stem = fs::path(base).filename();
    const fs::path folder = fs::path(base).has_parent_path() ? fs::path(base).parent_path() : ".";
    // This only runs when the canonical name is not a regular file: for base "rec/Take1" and
    // Comments it can return "rec/Take1.sxsub". Errors go to ec, so a folder that cannot be listed
    // yields the canonical name. The stem must match exactly; only the extension is compared
    // without case.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
        const fs::path& p = entry.path();
        if (p.stem() == stem && memberForExtension(p.extension().string()) == member &&
            entry.is_regular_file(ec)) {
            return p.string();
        }
    }
    return exact;
}

CurrentProject projectForPath(const std::string& path, const std::string& cache_folder) {
    namespace fs = std::filesystem;
    CurrentProject project;
    const fs::path given(path);
    // A path such as "" or "rec/" has no stem and gives the invalid default.
    if (given.stem().empty()) {
        return project;
    }
    project.container = memberForExtension(given.extension().string()) == ProjectMember::Container;
    project.name = given.stem().string();
    // For "/rec/Take1.SXProj", every member lands in /rec as Take1.SXA and so on. For
    // "/rec/Show.sonavirex", settings go to cache_folder/Show.SXProj, while audio and video are
    // the container path itself.
    const fs::path folder = project.container ? fs::path(cache_folder) : given.parent_path();
    const auto in_folder = [&](ProjectMember member) {
        return (folder / (project.name + std::string(canonicalExtension(member)))).string();
    };
    project.settings = in_folder(ProjectMember::Settings);
    project.audio = project.container ? path : in_folder(ProjectMember::Audio);
    project.video = project.container ? path : in_folder(ProjectMember::Video);
    project.levels = in_folder(ProjectMember::Levels);
    project.comments = in_folder(ProjectMember::Comments);
    project.thumbnail = in_folder(ProjectMember::Thumbnail);
    project.valid = true;
    return project;
}

} // namespace sonavirex::storage
