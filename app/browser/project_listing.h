#pragma once

// Listing a folder for the project browser: every ".SXProj" and ".Sonavirex"
// file (in that order, names compared without regard to case), each with
// its recording time and its size adjusted from the project; and the folder
// list (the record-folder shortcut, "..", the visible subfolders).

#include "app/browser/browser_entry.h"

#include <string>
#include <vector>

namespace sonavirex::app {

// A project's Date "MM/DD/YY" and Time "HH:MM:SS" texts as a time (taken as
// calendar time, 100-ns steps since 1601); 0 when they make no date.
int64_t timeFromDateTexts(const std::string& date, const std::string& time);

// Replaces entry's time and size by the project's (folder/name): the
// recording time (FILETIME, else the Date and Time texts) and, for a loose
// project, the size of its ".AVI", ".SXA" and ".BMP" files together. An
// unreadable project keeps the file system's values.
void adjustEntry(const std::string& folder, BrowserEntry& entry);

// The projects of folder, adjusted, in file-system order.
std::vector<BrowserEntry> listProjects(const std::string& folder);

// The record shortcut, then ".." (unless folder is the root) and every
// subfolder whose name does not start with "." (hidden), unsorted.
std::vector<BrowserEntry> listFolders(const std::string& folder);

// 100-ns steps since 1601 of a time in seconds since 1970.
int64_t ticksFromUnixSeconds(int64_t seconds);

} // namespace sonavirex::app
