/*
 * Finds a project's comments file and moves a CommentStore between that file and disk.
 * commentsHomeOf picks the file: for a container, a cache name built from the settings path
 * together with the container to write back into; for a loose project, the existing comments
 * member beside the settings. open loads or clears the store and records any parse damage. save
 * acts only when the store has changes: it keeps a damaged loose original aside first, then saves
 * straight to the file, or writes the cache copy and hands it to updateContainer. It reports the
 * outcome with a notice for the user.
 */
#include "app/playback/project_comments.h"

#include "infra/log/diagnostic_log.h"
#include "storage/comments/comments_file.h"
#include "storage/container/project_container.h"
#include "storage/session/project_paths.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace sonavirex::app {
namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Where a container's comments go when the container cannot take them: a
// name of their own in the cache (the keyed copy may be extracted afresh).
std::string unsavedCopyOf(const CommentsHome& home) {
    const fs::path folder = fs::path(home.file).parent_path();
    return (folder / (fs::path(home.container).stem().string() + "-unsaved" +
                      std::string(storage::canonicalExtension(storage::ProjectMember::Comments))))
        .string();
}

} // namespace

CommentsHome commentsHomeOf(const storage::ProjectFiles& files) {
    CommentsHome home;
    // Without a settings path the home stays empty: open clears the store, and save does nothing.
    if (files.settings.empty()) {
        return home;
    }
    // replace_extension() with no argument strips the extension, so /p/a.SXProj becomes /p/a.
    const std::string base = fs::path(files.settings).replace_extension().string();
    if (files.container) {
        // The settings' cache copy and the comments' share the container's key.
        home.file =
            base + std::string(storage::canonicalExtension(storage::ProjectMember::Comments));
        home.container = files.audio;
    } else {
        home.file = storage::existingMemberFile(base, storage::ProjectMember::Comments);
    }
    return home;
}

void ProjectComments::open(storage::CommentStore& store, const CommentsHome& home) {
    close();
    home_ = home;
    std::error_code ec;
    // A project without a comments file gets an empty store that keeps the path, so a later save
    // can create the file.
    if (home.file.empty() || !fs::is_regular_file(home.file, ec)) {
        store.clear();
        store.setPath(home.file);
        return;
    }
    const std::vector<uint8_t> bytes = readAll(home.file);
    const storage::CommentsParse parse = storage::decodeCommentsFile(bytes.data(), bytes.size());
    // Damage is either the parser's stop reason, or, for a file over 2 bytes that yields no
    // comments, a missing byte-order mark; a file of 1 or 2 bytes counts as whole.
    if (!parse.stopped.empty()) {
        damage_ = parse.stopped;
    } else if (!bytes.empty() && parse.comments.empty() && bytes.size() > 2) {
        damage_ = "no byte-order mark";
    }
    store.load(home.file);
    store.setPath(home.file);
}

bool ProjectComments::keepDamagedOriginal(std::string& kept) {
    // There is nothing to keep when the file read whole, when it was already copied during this
    // open, or when it is a container's cache copy.
    if (damage_.empty() || damaged_kept_ || !home_.container.empty()) {
        return true; // a container's own member stays in it until the update succeeds
    }
    kept = home_.file + ".damaged";
    std::error_code ec;
    // With skip_existing, an existing .damaged copy is left as it is; copy_file then returns false
    // with no error code, which still counts as kept.
    if (!fs::copy_file(home_.file, kept, fs::copy_options::skip_existing, ec) && ec) {
        log("Comments: the damaged '%s' could not be kept: %s\n", home_.file.c_str(),
            ec.message().c_str());
        return false;
    }
    damaged_kept_ = true;
    return true;
}

CommentsSaveResult ProjectComments::save(storage::CommentStore& store) {
    CommentsSaveResult result;
    if (home_.file.empty() || store.changeCount() == 0) {
        return result;
    }
    std::string kept;
    if (!keepDamagedOriginal(kept)) {
        result.failed = true;
        result.notice = "The comments were not saved: the damaged '" + home_.file +
                        "' could not be kept as a copy first";
        return result;
    }
    if (home_.container.empty()) {
        if (!store.save(home_.file)) {
            result.failed = true;
            result.notice = "The comments could not be saved to '" + home_.file +
                            "' (is the folder writable, is the disk full?); the file there "
                            "is unchanged";
            return result;
        }
        result.saved = true;
        result.notice = "Comments saved to '" + home_.file + "'";
        if (!kept.empty()) {
            result.notice += " (the damaged original is kept as '" + kept + "')";
        }
        return result;
    }

    // A container: the cache copy first, then the container takes it (or
    // drops its comments when none are left). The store counts as saved only
    // once the container holds them.
    const std::vector<storage::CommentItem> items = store.items();
    // A separate store writes the cache file, so the user's store is saved only after the
    // container has taken the comments.
    storage::CommentStore copy;
    for (const storage::CommentItem& item : items) {
        copy.add(item, item.start_ms);
    }
    std::error_code ec;
    // With no comments left the cache file is removed, and an empty path makes updateContainer
    // drop the member; written is true once the file is gone.
    const bool written = items.empty() ? (fs::remove(home_.file, ec), !fs::exists(home_.file, ec))
                                       : copy.saveAlways(home_.file);
    const bool updated =
        written &&
        storage::updateContainer(home_.container, {{storage::MemberType::Comments,
                                                    items.empty() ? std::string() : home_.file}});
    // The store saves to the same cache file that the container has just taken, so it is marked
    // saved only after that update.
    if (updated && store.save(home_.file)) {
        result.saved = true;
        result.notice = "Comments saved into the project container '" + home_.container + "'";
        return result;
    }
    result.failed = true;
    const std::string unsaved = unsavedCopyOf(home_);
    // With no items there is nothing to keep, so no unsaved copy is written.
    const bool kept_copy = !items.empty() && copy.saveAlways(unsaved);
    result.notice = "The comments could not be written into the project container '" +
                    home_.container + "' (read-only, or in use elsewhere)";
    result.notice += kept_copy ? "; they are kept in '" + unsaved + "'" : "";
    log("Comments: %s\n", result.notice.c_str());
    return result;
}

} // namespace sonavirex::app
