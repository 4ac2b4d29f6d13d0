#pragma once

// Where the members of a project lie: a loose project is NAME.SXProj with
// NAME.SXA (audio), NAME.AVI (video) and NAME.SXM (levels) beside it; a
// ".Sonavirex" container holds them all, found by the container reader,
// which registers itself through setContainerLocator(). Also the reasons a
// project cannot be played, as text for a tip or an error line.

#include "storage/project/project_info.h"

#include <cstdint>
#include <functional>
#include <string>

namespace sonavirex::storage {

inline constexpr const char* kContainerExtension = ".Sonavirex";

struct ProjectFiles {
    std::string name; // the file name without extension
    bool container = false;
    std::string settings; // ".SXProj" (for a container: its unpacked copy)
    std::string audio;    // ".SXA", or the container holding it
    uint64_t audioOffset = 0;
    uint64_t audioSize = 0; // 0: to the end of the file
    std::string video;      // "" when the project has no video file
    int64_t videoOffset = 0;
    int64_t videoLength = -1; // -1: the whole file
    std::string levels;       // ".SXM" (may not exist yet)
};

// Finds a container's members; false with the reason.
using ContainerLocator =
    std::function<bool(const std::string& path, ProjectFiles& files, std::string& reason)>;
void setContainerLocator(ContainerLocator locator);

// The files of the project at path (".SXProj" or ".Sonavirex", any case). False
// with the reason when the path names no project or a member that must exist
// (the settings, the audio) is missing.
bool locateProject(const std::string& path, ProjectFiles& files, std::string& reason);

// Why a project read from its settings cannot be played ("" when it can).
// knownArrayRequired false: an array that is not one of the built-in models is
// accepted (its geometry comes from the record).
std::string projectProblem(const ProjectInfo& info, bool knownArrayRequired);

// Reads a project's settings for handling without a camera attached (packing,
// information): the project's own camera record when it has video, else a
// 1920x1080 stand-in, and the rules of projectProblem(info, false), so an array
// that is not built in and a project without video are accepted as playback
// accepts them. False with the reason otherwise.
bool readPlayableProject(const std::string& path, ProjectInfo& info, std::string& reason);

} // namespace sonavirex::storage
