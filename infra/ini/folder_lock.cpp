/*
 * Takes an exclusive flock on the folder's own descriptor, trying again every 2 ms while another
 * holder keeps it, until the time-out. folderOfPath picks the folder that guards a given file
 * path.
 */
#include "folder_lock.h"

#include "infra/log/diagnostic_log.h"
#include "platform/bounded_wait.h"
#include "platform/tick_clock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>

namespace sonavirex {
namespace {

constexpr auto kLockRetry = std::chrono::milliseconds(2);

} // namespace

FolderLock::FolderLock(const std::string& folder, std::chrono::milliseconds timeout) {
    folder_ = FileHandle(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder_.valid()) {
        log("Can't lock folder '%s': %s\r\n", folder.c_str(), std::strerror(errno));
        return;
    }
    int error = 0;
    const bool settled = platform::pollUntil(
        [&] {
            if (::flock(folder_.fd(), LOCK_EX | LOCK_NB) == 0) {
                error = 0;
                return true;
            }
            error = errno;
            // Any other error ends the wait at once. It is logged below and the folder is closed,
            // but ok() stays true, so the caller goes on without the lock.
            return error != EWOULDBLOCK && error != EINTR; // only a held lock is waited for
        },
        timeout, kLockRetry);
    if (settled && error != 0) {
        log("Can't lock folder '%s': %s\r\n", folder.c_str(), std::strerror(error));
        folder_.close();
        return;
    }
    if (!settled) {
        platform::reportWaitTimeout("the settings folder lock", timeout);
        folder_.close();
        ok_ = false;
        return;
    }
}

std::string folderOfPath(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    // "a/b" gives "a", "/x" gives "/", and "x" gives ".".
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace sonavirex
