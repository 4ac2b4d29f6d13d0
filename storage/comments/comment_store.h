#pragma once

// The project's comments, ordered by key, with the count of changes since
// they were loaded or saved and the path of the file they belong to. Any
// thread; every call takes the store's lock.

#include "storage/comments/comments_file.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace sonavirex::storage {

struct CommentSegment {
    uint32_t start_ms = 0;
    uint32_t length_ms = 0;
};

class CommentStore {
public:
    // Replaces the store with the file's comments ("SUBTITLES: %s"); a file
    // that cannot be read or has no byte-order mark leaves it empty. The
    // change counter is 0 afterwards and the path remembered.
    bool load(const std::string& path);
    // Writes the store when it changed (through a temporary file renamed
    // into place); an empty store deletes the file. On success the counter
    // is 0 and path() is this path; on failure both stay as they were.
    bool save(const std::string& path);
    // Writes the comments whatever the counter says (record stop).
    bool saveAlways(const std::string& path);
    void clear();
    // Gives the comment a key from position_ms when it has none; its text is
    // normalised. Returns the key.
    uint64_t add(CommentItem item, uint32_t position_ms);
    bool remove(uint64_t key);
    bool update(uint64_t key, const std::function<void(CommentItem&)>& change);
    // Points the store at another file (the project's, after a recording).
    void setPath(const std::string& path);

    bool hasComments() const;
    int changeCount() const;
    std::string path() const;
    std::vector<CommentItem> items() const;
    std::optional<CommentItem> find(uint64_t key) const;
    // The comments whose interval [start, start + duration) holds the position.
    std::vector<uint64_t> activeAt(uint32_t position_ms) const;

private:
    bool writeLocked(const std::string& path);

    mutable std::mutex lock_;
    std::map<uint64_t, CommentItem> items_;
    uint32_t counter_ = 0;
    int changes_ = 0;
    std::string path_;
};

// The comments mapped onto the time line of segments laid back to back:
// those that overlap no segment are dropped, the others cut to the
// segments they fall into.
std::vector<CommentItem> commentsOnSegments(const std::vector<CommentItem>& comments,
                                            const std::vector<CommentSegment>& segments);

// Writes the mapped comments to path; nothing left: the file is deleted.
bool exportComments(const CommentStore& store, const std::vector<CommentSegment>& segments,
                    const std::string& path);

} // namespace sonavirex::storage
