// A ".SXSUB" comments file from outside. Every comment read obeys the
// file's rules (mode, position, text length), and what was read writes
// and reads back as the same comments.
#include "storage/comments/comments_file.h"

#include <cmath>
#include <cstdint>

namespace {

using namespace sonavirex::storage;

void checkRules(const CommentsParse& parse) {
    for (const CommentItem& c : parse.comments) {
        if (c.mode < 0 || c.mode >= kCommentModes || !std::isfinite(c.x) || !std::isfinite(c.y) ||
            std::fabs(c.x) > 3.0f || std::fabs(c.y) > 3.0f ||
            c.text.size() > kMaxCommentChars + 2) {
            __builtin_trap();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const CommentsParse first = decodeCommentsFile(data, size);
    checkRules(first);
    const std::vector<uint8_t> written = encodeCommentsFile(first.comments);
    const CommentsParse second = decodeCommentsFile(written.data(), written.size());
    checkRules(second);
    if (!second.stopped.empty() || second.comments.size() != first.comments.size()) {
        __builtin_trap();
    }
    const std::vector<uint8_t> again = encodeCommentsFile(second.comments);
    const CommentsParse third = decodeCommentsFile(again.data(), again.size());
    if (third.comments != second.comments) {
        __builtin_trap();
    }
    return 0;
}
