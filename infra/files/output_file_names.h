#pragma once

// Names for files a run writes for the user (exported videos): the file is
// written under a hidden temporary name beside its final one and only takes
// that name once complete, and an earlier file of the same name is never
// replaced: the next free numbered name ("clip-2.mp4", "clip-3.mp4", ...) is
// taken instead.

#include <string>

namespace sonavirex {

// path with "-n" before its extension ("dir/clip.mp4", 3 -> "dir/clip-3.mp4");
// n below 2 gives path itself.
std::string numberedPath(const std::string& path, int n);

// path when nothing of that name exists, else the first free numbered one.
std::string firstFreePath(const std::string& path);

// The hidden name a file is written under before it is published: in the
// same folder (so publishing is a rename), with the same extension (so
// writers that choose the format by the extension still do), and the process
// id (so two runs never share one).
std::string temporaryPathFor(const std::string& path);

// Gives the complete file temporary the name wanted, or the first free
// numbered name after it when wanted exists by then; never replaces a file.
// On success published holds the name taken. False with the reason (the
// temporary file is left as it is).
bool publishWithoutReplacing(const std::string& temporary, const std::string& wanted,
                             std::string& published, std::string& error);

} // namespace sonavirex
