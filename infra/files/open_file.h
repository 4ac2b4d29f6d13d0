#pragma once

#include "infra/files/file_handle.h"
#include "infra/files/open_mode.h"

#include <string_view>

namespace sonavirex {

enum class OpenFailure {
    None,
    Refused,  // invalid mode or path (both logged)
    Locked,   // another opener's sharing forbids this one
    NotFound, // the file (or a folder on its way) does not exist
    Other,    // see error
};

struct OpenResult {
    FileHandle handle;
    OpenFailure failure = OpenFailure::None;
    int error = 0; // errno of the failure
};

// Opens with the mode bits of open_mode.h; the path goes through
// preparePath. Sharing is enforced with advisory locks (see share_lock.h),
// tried once without waiting. kOpenCreate truncates only once the file is
// locked, so a file in use is never emptied, and refuses a symbolic link in
// the name's place. Directories are refused, and a
// FIFO never blocks the open. Descriptors are close-on-exec. Only an invalid
// mode ("Invalid attibutes '%s'") and a refused path are logged.
OpenResult tryOpenFile(std::string_view path, unsigned mode);

// tryOpenFile without the reason.
FileHandle openFile(std::string_view path, unsigned mode);

// Creates a file that must not exist yet, for reading and writing with no
// sharing; OpenFailure::Other with EEXIST when it does. kOpenSequential is
// the only mode bit looked at.
OpenResult tryCreateNewFile(std::string_view path, unsigned mode);

} // namespace sonavirex
