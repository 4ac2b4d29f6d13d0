#include "folder_lock.h"

#include "infra/log/diagnostic_log.h"
#include "platform/bounded_wait.h"
#include "platform/tick_clock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>

namespace sonavirex {

FolderLock::FolderLock(const std::string& folder, std::chrono::milliseconds timeout) {
    folder_ = FileHandle(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder_.valid()) {
        log("Can't lock folder '%s': %s\r\n", folder.c_str(), std::strerror(errno));
        return;
    }
    const int64_t deadline = platform::steadyTicks() + platform::ticksFromMs(timeout.count());
    while (::flock(folder_.fd(), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) {
            log("Can't lock folder '%s': %s\r\n", folder.c_str(), std::strerror(errno));
            folder_.close();
            return;
        }
        if (platform::steadyTicks() >= deadline) {
            platform::reportWaitTimeout("the settings folder lock", timeout);
            folder_.close();
            ok_ = false;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

std::string folderOfPath(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace sonavirex
