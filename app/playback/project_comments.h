#pragma once

// The comments of an opened project: where they live and how edits go back.
// A loose project keeps them in its ".SXSUB" beside the settings (a file of
// any extension case is kept under its name). A container's comments are
// edited in their unpacked copy in the cache and written back into the
// container by its crash-safe update, so the container stays the one copy
// the user sees. A file that was cut short or damaged loads the comments
// before the first bad block; before it is ever overwritten the original is
// kept beside it as NAME.SXSUB.damaged, so nothing of it is lost.

#include "storage/comments/comment_store.h"
#include "storage/project/project_location.h"

#include <string>

namespace sonavirex::app {

struct CommentsHome {
    std::string file;      // the ".SXSUB" the store loads from and saves to
    std::string container; // the container the file is written back into ("": loose)
};

// Where the comments of a project with these files live.
CommentsHome commentsHomeOf(const storage::ProjectFiles& files);

struct CommentsSaveResult {
    bool saved = false; // something was written (false also when nothing changed)
    bool failed = false;
    std::string notice; // for the user; "" when nothing changed
};

class ProjectComments {
public:
    // Loads the store from home (cleared when the project has no comments).
    void open(storage::CommentStore& store, const CommentsHome& home);
    // Writes the store's changes home; nothing when unchanged. On failure the
    // store keeps its change count and the files on disk stay as they were.
    CommentsSaveResult save(storage::CommentStore& store);
    const CommentsHome& home() const { return home_; }
    bool isOpen() const { return !home_.file.empty(); }
    // The loaded file stopped at a bad block ("" when it read whole).
    const std::string& damage() const { return damage_; }
    void close() { *this = ProjectComments{}; }

private:
    bool keepDamagedOriginal(std::string& kept);

    CommentsHome home_;
    std::string damage_;
    bool damaged_kept_ = false;
};

} // namespace sonavirex::app
