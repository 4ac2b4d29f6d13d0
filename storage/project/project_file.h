#pragma once

// The ".SXProj" project settings file: an INI text with the sections
// [Settings], [Meteo], [VideoEncoder], [Video] and [VirtualMics]. Each writer
// changes only its own keys in one locked, atomic read-modify-write cycle, so
// the virtual microphones and anything else in the file survive. Integers
// are written as "%i", FILETIME as "%lli", reals with six decimals, in the C
// locale.

#include "infra/ini/ini_document.h"
#include "storage/project/project_info.h"

#include <string>

namespace sonavirex::storage {

inline constexpr const char* kProjectExtension = ".SXProj";

// Reads every key, a missing key giving its default (the camera's aspect and
// calibration values default to the current camera record's). A project
// without usable video (Vld 0, or a frame rate of 0 or less) takes the
// current camera record instead of the file's, marked not valid. FILETIME is
// read from [Meteo], where the recorder writes it, else from [Settings].
// Returns the validity verdict (isValidProject on the values of the file); a
// file that cannot be read gives the defaults and so an invalid project.
bool readProjectFile(const std::string& path, const ProjectCamera& currentCamera,
                     ProjectInfo& info);

// The same on a document already in memory.
bool readProjectDocument(const IniDocument& document, const ProjectCamera& currentCamera,
                         ProjectInfo& info);

// Writes every key of the project (not FILETIME and not [VirtualMics]). True
// when the file holds the new values afterwards; a value that cannot be
// stored (a line break in a text, a real that is not finite) fails the
// whole save and leaves the file as it was.
bool writeProjectFile(const std::string& path, const ProjectInfo& info);

// The recorder's writer at record stop: every key including FILETIME (in
// [Meteo]). A recording shorter than 1 s gets no file: nothing is written
// and the result is false.
bool writeSessionProjectFile(const std::string& path, const ProjectInfo& info);

} // namespace sonavirex::storage
