#pragma once

// Lets the project opener read ".Sonavirex" containers: the small members
// (settings, level track, comments, thumbnail) are extracted into the cache
// folder, while the audio and the video are read in place at their offsets
// inside the container.

#include "storage/project/project_location.h"

#include <string>

namespace sonavirex::storage {

// The members of the container at path as project files; false with the
// reason when the container is invalid or lacks its settings or audio.
bool locateContainerMembers(const std::string& path, const std::string& cache_folder,
                            ProjectFiles& files, std::string& reason);

// Registers locateContainerMembers (with this cache folder) as the project
// opener's container reader. Call once at start-up.
void registerContainerLocator(const std::string& cache_folder);

} // namespace sonavirex::storage
