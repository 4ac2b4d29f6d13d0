/*
 * Checks whether a path names anything and deletes files, both after preparePath; remote-looking
 * paths are turned away before any lookup, and a file that is already missing counts as deleted.
 */
#include "file_presence.h"

#include "infra/files/prepared_path.h"
#include "infra/log/diagnostic_log.h"

#include <cerrno>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace sonavirex {

bool fileExists(std::string_view path) {
    if (isRemoteLookingPath(path)) {
        return false;
    }
    // A refused path is logged by preparePathOrLog and then reads as absent, because prepared is
    // empty.
    const std::optional<std::string> prepared = preparePathOrLog(path);
    struct stat info {};
    return prepared && ::stat(prepared->c_str(), &info) == 0;
}

bool removeFile(std::string_view path) {
    const std::optional<std::string> prepared = preparePathOrLog(path);
    if (prepared && (::unlink(prepared->c_str()) == 0 || errno == ENOENT)) {
        return true;
    }
    log("Can't delete '%s'\r\n", std::string(path).c_str());
    return false;
}

} // namespace sonavirex
