/*
 * Holds the project's comments in a key-ordered map behind one mutex and moves them to and from
 * the comments file format. load decodes a whole file and replaces the map; add, remove and update
 * count changes, which save checks before writing and clears after a successful write. writeLocked
 * is the shared write path and expects lock_ to be held. commentsOnSegments maps comments onto a
 * cut time line for export.
 */
#include "storage/comments/comment_store.h"

#include "infra/files/atomic_file_writer.h"
#include "infra/log/diagnostic_log.h"

#include <filesystem>
#include <fstream>

namespace sonavirex::storage {
namespace {

bool writeComments(const std::string& path, const std::vector<CommentItem>& comments) {
    std::error_code ec;
    // An empty list deletes the file; success means no file is left, which also holds when there
    // was none.
    if (comments.empty()) {
        std::filesystem::remove(path, ec);
        return !std::filesystem::exists(path, ec);
    }
    const std::vector<uint8_t> bytes = encodeCommentsFile(comments);
    AtomicFileWriter writer;
    return writer.begin(path) && writer.write(bytes.data(), bytes.size()) && writer.commit();
}

} // namespace

bool CommentStore::load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                     std::istreambuf_iterator<char>()};
    const CommentsParse parse = decodeCommentsFile(bytes.data(), bytes.size());
    if (!parse.stopped.empty()) {
        log("SUBTITLES: %s: %s\n", path.c_str(), parse.stopped.c_str());
    } else {
        log("SUBTITLES: %s\n", path.c_str());
    }
    std::lock_guard lock(lock_);
    // The map is replaced even when decoding stopped early, keeping the comments read before the
    // stop.
    items_.clear();
    counter_ = 0;
    for (const CommentItem& item : parse.comments) {
        items_[item.key] = item;
        // counter_ ends at the number of loaded items, matching the low halves that decoding gave
        // their keys, so keys made later by add continue the sequence.
        ++counter_;
    }
    changes_ = 0;
    path_ = path;
    // True when comments were read, even if decoding then stopped, or when decoding met no stop,
    // as with a file holding the mark and no blocks.
    return !parse.comments.empty() || parse.stopped.empty();
}

bool CommentStore::writeLocked(const std::string& path) {
    std::vector<CommentItem> comments;
    for (const auto& [key, item] : items_) {
        comments.push_back(item);
    }
    if (!writeComments(path, comments)) {
        log("SaveSubtitles '%s' failed\n", path.c_str());
        return false;
    }
    log("SaveSubtitles '%s' (%i items)\n", path.c_str(), static_cast<int>(comments.size()));
    // changes_ and path_ change only after a successful write, so a failed save leaves both as
    // they were.
    changes_ = 0;
    path_ = path;
    return true;
}

bool CommentStore::save(const std::string& path) {
    std::lock_guard lock(lock_);
    if (changes_ == 0) {
        log("SaveSubtitles: NO SUBTITLES CHANGES\n");
        return true;
    }
    return writeLocked(path);
}

bool CommentStore::saveAlways(const std::string& path) {
    std::lock_guard lock(lock_);
    return writeLocked(path);
}

void CommentStore::clear() {
    std::lock_guard lock(lock_);
    items_.clear();
    changes_ = 0;
    path_.clear();
}

uint64_t CommentStore::add(CommentItem item, uint32_t position_ms) {
    std::lock_guard lock(lock_);
    item.text = normalizeCommentText(item.text);
    if (item.key == 0) {
        item.start_ms = position_ms;
        // The start time fills the high 32 bits and the running counter the low ones: at 5000 ms
        // with counter 3 the key is 5000 × 2^32 + 3. A key of 0 means the item has none yet.
        item.key = (uint64_t(position_ms) << 32) + counter_++;
    }
    // A key already taken, such as one passed in by the caller, moves up until it is free.
    while (items_.count(item.key) != 0) {
        ++item.key;
    }
    items_[item.key] = item;
    ++changes_;
    return item.key;
}

bool CommentStore::remove(uint64_t key) {
    std::lock_guard lock(lock_);
    const bool removed = items_.erase(key) != 0;
    // Removing an absent key is not counted as a change.
    changes_ += removed ? 1 : 0;
    return removed;
}

bool CommentStore::update(uint64_t key, const std::function<void(CommentItem&)>& change) {
    std::lock_guard lock(lock_);
    const auto it = items_.find(key);
    if (it == items_.end()) {
        return false;
    }
    change(it->second);
    // The caller's change may set any text, so it is normalised afterwards, as add does.
    it->second.text = normalizeCommentText(it->second.text);
    ++changes_;
    return true;
}

void CommentStore::setPath(const std::string& path) {
    std::lock_guard lock(lock_);
    path_ = path;
}

bool CommentStore::hasComments() const {
    std::lock_guard lock(lock_);
    return !items_.empty();
}

int CommentStore::changeCount() const {
    std::lock_guard lock(lock_);
    return changes_;
}

std::string CommentStore::path() const {
    std::lock_guard lock(lock_);
    return path_;
}

std::vector<CommentItem> CommentStore::items() const {
    std::lock_guard lock(lock_);
    std::vector<CommentItem> out;
    for (const auto& [key, item] : items_) {
        out.push_back(item);
    }
    return out;
}

std::optional<CommentItem> CommentStore::find(uint64_t key) const {
    std::lock_guard lock(lock_);
    const auto it = items_.find(key);
    return it == items_.end() ? std::nullopt : std::optional<CommentItem>(it->second);
}

std::vector<uint64_t> CommentStore::activeAt(uint32_t position_ms) const {
    std::lock_guard lock(lock_);
    std::vector<uint64_t> keys;
    for (const auto& [key, item] : items_) {
        // The end is summed in 64 bits so start plus duration cannot wrap; a zero duration is
        // never active.
        const uint64_t end = uint64_t(item.start_ms) + item.duration_ms;
        if (position_ms >= item.start_ms && position_ms < end) {
            keys.push_back(key);
        }
    }
    return keys;
}

std::vector<CommentItem> commentsOnSegments(const std::vector<CommentItem>& comments,
                                            const std::vector<CommentSegment>& segments) {
    std::vector<CommentItem> out;
    for (CommentItem item : comments) {
        const uint64_t c = item.start_ms;
        const uint64_t e = c + item.duration_ms;
        std::optional<uint64_t> start;
        std::optional<uint64_t> end;
        // o is where the current segment begins on the joined time line.
        uint64_t o = 0;
        for (const CommentSegment& s : segments) {
            const uint64_t l = s.start_ms;
            const uint64_t m = l + s.length_ms;
            // The first overlapping segment sets start; each later overlap moves end. A comment at
            // 1000 ms lasting 3000 ms over segments {0, 2000} and {3000, 2000} gets start 1000 and
            // end 2000 from the first, then end 4000 - 3000 + 2000 = 3000 from the second, so it
            // runs from 1000 to 3000 on the joined line.
            if (c >= l && c < m) {
                start = start.value_or(c - l + o);
                end = o + std::min(e, m) - l;
            } else if (e >= l && e < m) {
                start = start.value_or(o);
                end = e - l + o;
            } else if (c < l && m < e) {
                start = start.value_or(o);
                end = o + (m - l);
            }
            o += s.length_ms;
        }
        // A comment that overlaps nothing, maps to zero length, or comes out longer than
        // kEndlessDuration_ms is dropped.
        if (!start || !end || *start >= *end || *end - *start > kEndlessDuration_ms) {
            continue;
        }
        item.start_ms = static_cast<uint32_t>(*start);
        item.duration_ms = static_cast<uint32_t>(*end - *start);
        out.push_back(item);
    }
    return out;
}

bool exportComments(const CommentStore& store, const std::vector<CommentSegment>& segments,
                    const std::string& path) {
    // The store's items are copied under its lock, then mapped and written outside it.
    return writeComments(path, commentsOnSegments(store.items(), segments));
}

} // namespace sonavirex::storage
