#pragma once

#include <string>

namespace sonavirex {

// Whether files can really be created in a folder: permission bits say
// little on a read-only mount, a full disk or a network share. Creates the
// test file, writes 13 random bytes (each with its lowest bit set, so none
// is 0), checks that exactly those bytes come back, and deletes it. A test
// file that cannot be deleted also counts as a failure.
bool passesWriteTest(const std::string& test_file);

// The test in a folder, with the file "WriteTest.WRTST".
bool folderIsWritable(const std::string& folder);

// True when the path names an existing folder.
bool isExistingFolder(const std::string& path);

} // namespace sonavirex
