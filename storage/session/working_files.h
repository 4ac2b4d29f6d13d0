#pragma once

// The record folder's working files: the fixed names a recording writes
// under until it is moved into its project, the moves themselves (never
// replacing a file), and the recovery of a take that a crash, a kill or a
// power cut left under the working names.

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace sonavirex::storage {

inline constexpr const char* kWorkingAudio = "DEFAULT.SXA";
inline constexpr const char* kWorkingLevels = "~~DEFAULT.SXM";
inline constexpr const char* kWorkingComments = "~~DEFAULT.SXSUB";
inline constexpr const char* kWorkingThumbnail = "~~DEFAULT.BMP";
inline constexpr const char* kRecoveredPrefix = "Recovered";

// "~~%08X.AVI": the video working file of a camera start.
std::string workingVideoName(uint32_t stamp);
// The name is exactly a working file's (the video's with any eight digits).
bool isWorkingFileName(std::string_view name);
// A project may not be named like a working file.
bool isAcceptableProjectName(std::string_view name);

// Renames without ever replacing: false (and "Error Rename %s to %s" in the
// log) when the target exists or the rename fails.
bool moveNoReplace(const std::string& from, const std::string& to);

// Moves every working file that holds data ("DEFAULT.SXA" past its header,
// any other working file not empty) to "Recovered<DDMMYYYYHHMMSS>" with its
// extension (a suffix when that name is taken), deletes the working files
// that hold nothing, and leaves every other file alone. Returns the paths
// of what was recovered; the audio record, when there is one, comes first.
std::vector<std::string> recoverWorkingFiles(const std::string& folder, const std::tm& local);

} // namespace sonavirex::storage
