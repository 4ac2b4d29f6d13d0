/*
 * Adapts containers to the project opener. A container's audio and video are described as ranges
 * of the container file itself. Its settings and level track come from files that
 * openContainerProject extracts into the cache folder.
 */
#include "storage/container/container_locator.h"

#include "storage/container/project_container.h"

#include <filesystem>

namespace sonavirex::storage {

bool locateContainerMembers(const std::string& path, const std::string& cache_folder,
                            ProjectFiles& files, std::string& reason) {
    CProjectContainer container;
    if (!container.open(path)) {
        reason = "not a valid project container";
        return false;
    }
    const std::optional<ContainerEntry> audio = container.findMember(MemberType::Audio);
    if (!audio || audio->length == 0) {
        reason = "the container holds no audio record";
        return false;
    }
    // Fails only when the settings member cannot be written out; other missing members still give
    // a valid project.
    const CurrentProject project = openContainerProject(path, cache_folder);
    if (!project.valid) {
        reason = "the container's settings could not be extracted to " + cache_folder;
        return false;
    }
    files.name = std::filesystem::path(path).stem().string();
    files.container = true;
    files.settings = project.settings;
    files.levels = project.levels;
    files.audio = path;
    files.audioOffset = audio->offset;
    files.audioSize = audio->length;
    files.video.clear();
    files.videoOffset = 0;
    // An empty path with length -1 marks a project without video; both are replaced only when the
    // container has a non-empty video member.
    files.videoLength = -1;
    if (const std::optional<ContainerEntry> video = container.findMember(MemberType::Video);
        video && video->length > 0) {
        files.video = path;
        files.videoOffset = static_cast<int64_t>(video->offset);
        files.videoLength = static_cast<int64_t>(video->length);
    }
    return true;
}

void registerContainerLocator(const std::string& cache_folder) {
    setContainerLocator(
        [cache_folder](const std::string& path, ProjectFiles& files, std::string& reason) {
            return locateContainerMembers(path, cache_folder, files, reason);
        });
}

} // namespace sonavirex::storage
