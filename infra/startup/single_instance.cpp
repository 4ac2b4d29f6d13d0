/*
 * Ensures one running instance per name. acquire() derives the name from the settings value, takes
 * a non-blocking exclusive flock on a lock file in the runtime folder and, only once that lock is
 * held, starts the hand-over server on the socket beside it. release() stops the server before
 * dropping the lock, which mirrors that order.
 */
#include "single_instance.h"

#include "infra/files/text_routines.h"
#include "infra/log/diagnostic_log.h"
#include "platform/folders.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>

namespace sonavirex {

std::string instanceName(std::string_view mutex_value) {
    std::string name = "Sonavirex ";
    name += mutex_value;
    for (char& c : name) {
        // One range runs from 'A' to 'z' instead of two letter ranges, so the punctuation between
        // 'Z' and 'a' is kept. Spaces, dots and slashes become '_'. Example: "Lab 2" gives
        // "Sonavirex_Lab_2".
        const bool letter_range = c >= 'A' && c <= 'z';
        const bool digit = c >= '0' && c <= '9';
        if (!letter_range && !digit) {
            c = '_';
        }
    }
    return name;
}

bool instanceCheckDisabled(std::string_view mutex_value) {
    return equalsIgnoringCase(mutex_value, "NULL");
}

InstanceStatus SingleInstance::acquire(const std::string& runtime_folder,
                                       std::string_view mutex_value) {
    // Drops any lock and server from an earlier acquire, so calling it twice never leaves two
    // servers or an extra lock.
    release();
    if (instanceCheckDisabled(mutex_value)) {
        log("Single instance check off\n");
        return InstanceStatus::Unchecked;
    }
    const std::string name = instanceName(mutex_value);
    if (!platform::ensureFolder(runtime_folder, 0700)) {
        log("Single instance: no runtime folder '%s', running unchecked\r\n",
            runtime_folder.c_str());
        return InstanceStatus::Unchecked;
    }
    lock_path_ = runtime_folder + "/" + name + ".lock";
    socket_path_ = runtime_folder + "/" + name + ".socket";
    // O_NOFOLLOW refuses a symbolic link at the lock path. Only the lock on the file is used,
    // never its content.
    lock_ = FileHandle(::open(lock_path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!lock_.valid()) {
        log("Single instance: can't open '%s': %s, running unchecked\r\n", lock_path_.c_str(),
            std::strerror(errno));
        return InstanceStatus::Unchecked;
    }
    int result = 0;
    // Retries only when a signal interrupts the call. LOCK_NB makes a held lock fail at once with
    // EWOULDBLOCK instead of waiting.
    do {
        result = ::flock(lock_.fd(), LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int error = errno;
        lock_.close();
        if (error == EWOULDBLOCK) {
            log("Another instance of '%s' runs\n", name.c_str());
            return InstanceStatus::AnotherRuns;
        }
        log("Single instance: can't lock '%s': %s, running unchecked\r\n", lock_path_.c_str(),
            std::strerror(error));
        return InstanceStatus::Unchecked;
    }
    // A server that fails to start still gives First, because the lock alone decides. Later starts
    // then simply cannot hand over.
    if (!server_.start(socket_path_, queue_)) {
        log("Single instance: hand-over unavailable\r\n");
    }
    log("Instance lock taken: %s\n", name.c_str());
    return InstanceStatus::First;
}

void SingleInstance::release() {
    server_.stop();
    lock_.close();
}

} // namespace sonavirex
