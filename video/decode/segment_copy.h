#pragma once

#include "video/decode/cvideo_decoder.h"

#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace sonavirex::video {

// Copies the selected time segments [begin_ms, end_ms) of a video into a new
// file without re-encoding. The segments follow each other on the copy's time
// line by their lengths, as the copied audio does: the picture shown at copy
// time t is the source's picture at the mapped time, within a frame, in every
// segment. A segment that does not start on a key frame cannot show its first
// pictures without the ones before its start: it begins at its first key
// frame from the start on and the copy holds the picture before it until then
// (stamps, never the running length, move). The new file keeps the source's
// container type, time bases and frame rates. progress (0-100) is called at
// most every 0.25 s; a set cancel flag ends the copy as a failure.
// 0 on success, 1 on failure (logged "Error occurred: %s").
int copySegments(const std::vector<VideoSegment>& segments, const std::string& source_path,
                 const std::string& target_path,
                 const std::function<void(int percent)>& progress = {},
                 const std::atomic<bool>* cancel = nullptr);

// The same from the member [member_offset, member_offset + member_length) of
// a container file (member_length < 0: the whole file).
int copySegments(const std::vector<VideoSegment>& segments, const std::string& source_path,
                 int64_t member_offset, int64_t member_length, const std::string& target_path,
                 const std::function<void(int percent)>& progress = {},
                 const std::atomic<bool>* cancel = nullptr);

} // namespace sonavirex::video
