#pragma once

// Comments pinned to the picture, and their ".SXSUB" file: UTF-16LE text
// with a byte-order mark, one tagged block per comment in key order.

#include <cstdint>
#include <string>
#include <vector>

namespace sonavirex::storage {

inline constexpr uint32_t kEndlessDuration_ms = 0xFFFFFFF;
inline constexpr size_t kMaxCommentChars = 1024;
inline constexpr int kCommentModes = 5;

struct CommentItem {
    std::u16string text; // line breaks as CR LF
    float x = 0.0f;      // the balloon's tip, normalised to the picture
    float y = 0.0f;
    int mode = 0;     // 0..4: where the balloon lies from its tip
    uint64_t key = 0; // (start ms << 32) + creation counter; 0: none yet
    uint32_t start_ms = 0;
    uint32_t duration_ms = kEndlessDuration_ms;
    bool shown = false;
    bool deleted = false;
    bool hidden = false;

    bool endless() const { return duration_ms == kEndlessDuration_ms; }
    friend bool operator==(const CommentItem&, const CommentItem&) = default;
};

// CR dropped, every LF as CR LF, leading and trailing control characters
// removed, at most 1024 characters (never ending inside a CR LF pair or a
// surrogate pair).
std::u16string normalizeCommentText(std::u16string_view text);

// The file's bytes for the comments (in the order given).
std::vector<uint8_t> encodeCommentsFile(const std::vector<CommentItem>& comments);

struct CommentsParse {
    std::vector<CommentItem> comments; // those before the first bad block
    std::string stopped;               // why the walk ended early; empty: it did not
};
// Reads the comments of a file's bytes. No byte-order mark: nothing. A
// block with a missing required tag, a MODE outside 0..4, a position that
// is not a number or beyond +-3.0, or a TIME or DUR beyond 32 bits ends the
// walk; what came before stays. Keys are (start << 32) + a running counter.
CommentsParse decodeCommentsFile(const uint8_t* bytes, size_t size);

} // namespace sonavirex::storage
