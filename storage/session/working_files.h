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
// Written while a recording moves its working files into its project: the
// project's name, so that a move interrupted by a crash is completed.
inline constexpr const char* kFinishJournal = "~~DEFAULT.MOVE";

// "~~%08X.AVI": the video working file of a camera start.
std::string workingVideoName(uint32_t stamp);
// The name is exactly a working file's (the video's with any eight digits).
bool isWorkingFileName(std::string_view name);
// A project may not be named like a working file.
bool isAcceptableProjectName(std::string_view name);

// Renames without ever replacing: false (and "Error Rename %s to %s" in the
// log) when the target exists or the rename fails.
bool moveNoReplace(const std::string& from, const std::string& to);

// The finishing take's journal: written (never through a link planted in
// its place) before the project's settings file, removed after the last
// move. False when it could not be written.
bool writeFinishJournal(const std::string& folder, const std::string& project);
void clearFinishJournal(const std::string& folder);

// Moves every working file that holds data ("DEFAULT.SXA" past its header,
// any other working file not empty) to "Recovered<DDMMYYYYHHMMSS>" with its
// extension (a suffix when that name is taken), deletes the working files
// that hold nothing, and leaves every other file alone. A take whose
// recording was moving it into its project when it was interrupted (the
// journal names a project whose settings file exists) is moved into that
// project instead, as the recording would have. Returns the paths of what
// was recovered; the audio record, when there is one, comes first.
std::vector<std::string> recoverWorkingFiles(const std::string& folder, const std::tm& local);

} // namespace sonavirex::storage
