#pragma once

// Creating, reading and updating ".Sonavirex" containers.
//
// Crash safety. A container is written under a temporary name, synced,
// opened again and checked, and only then renamed into place (never over an
// existing file). An update appends its new members and a new trailer after
// the file's current end and syncs them; nothing old is overwritten, so a
// crash leaves the old trailer intact inside the file. Opening looks for the
// newest valid trailer from the end backwards, so such a file reads as it
// was before the update.
//
// Every operation reports success by its result and logs why it failed.
// Progress (0..100) goes to the caller's callback before each write; the
// callback cancels the operation by returning false.

#include "storage/container/container_format.h"
#include "storage/session/project_paths.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sonavirex::storage {

using ContainerProgress = std::function<bool(int percent)>;

class CProjectContainer {
public:
    // Reads and validates the trailer (the newest valid one).
    bool open(const std::string& path);
    bool valid() const { return valid_; }
    const std::string& path() const { return path_; }
    // The container's logical length: up to the end of its valid trailer.
    uint64_t length() const { return length_; }
    uint32_t checksum() const { return trailer_.checksum; }
    const ContainerTrailer& trailer() const { return trailer_; }
    // The entry of a member type: at its own index when it is there, else
    // the first entry of the type.
    std::optional<ContainerEntry> findMember(MemberType type) const;
    // The member's bytes; refused above 75,497,472 bytes.
    bool readMember(MemberType type, std::vector<uint8_t>& bytes) const;
    // Writes the member to target through a temporary file; an existing
    // target is kept as it is.
    bool extractMember(MemberType type, const std::string& target) const;
    // The project information record, when the member is one.
    std::optional<ProjectInfo> projectInfo() const;

private:
    bool findTrailer(int fd, uint64_t file_length);

    std::string path_;
    bool valid_ = false;
    uint64_t length_ = 0;
    ContainerTrailer trailer_;
};

// Packs base.AVI, .SXA, .SXM (when there), .BMP, .SXSUB (when there) and
// .SXProj into container_base.Sonavirex with the information record. The
// audio and the settings are required; an invalid project fails. A
// container already there is not replaced.
bool createContainer(const std::string& loose_base, const std::string& container_base,
                     const ContainerProgress& progress = {});

struct MemberUpdate {
    MemberType type = MemberType::Thumbnail; // Thumbnail, Comments or Settings
    std::string file;                        // "": the member is dropped (not Settings)
};
// Replaces the thumbnail, comments and settings members (and with the
// settings the information record) from the named files.
bool updateContainer(const std::string& path, const std::vector<MemberUpdate>& updates,
                     const ContainerProgress& progress = {});

// Unpacks every member to folder/name + its extension (the information
// record is not a file). Existing files are kept.
bool unpackContainer(const std::string& path, const std::string& folder);

// Where the cache keeps a member of this container: named after the
// container and keyed by its path, length and trailer checksum, so a changed
// or another container with the same name never reads stale members.
std::string cachedMemberPath(const CProjectContainer& container, MemberType type,
                             const std::string& cache_folder);

// A container opened as a project: its settings, map, comments and
// thumbnail are extracted into the cache (keyed names, see above) and the
// project's paths point there, while audio and video are the container
// itself (read in place through findMember). A container without a map or
// comments opens; their paths then name files that do not exist yet. Not
// valid when the container is invalid or its settings cannot be extracted.
CurrentProject openContainerProject(const std::string& path, const std::string& cache_folder);

} // namespace sonavirex::storage
