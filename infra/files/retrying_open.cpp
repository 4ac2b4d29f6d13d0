/*
 * Wraps tryOpenFile with waiting and logging. openWhileLocked repeats an open that failed only on
 * a sharing lock until a tick budget runs out. openFileWithRetry adds creation of a missing file
 * for write modes and logs each final failure once, returning an invalid handle.
 */
#include "retrying_open.h"

#include "infra/files/open_file.h"
#include "infra/log/diagnostic_log.h"

#include <cerrno>
#include <string>
#include <system_error>
#include <thread>

namespace sonavirex {

namespace {

bool isWriteMode(unsigned mode) {
    const unsigned access = mode & kOpenAccessMask;
    return access == kOpenWrite || access == kOpenReadWrite;
}

OpenResult openWhileLocked(std::string_view path, unsigned mode, const RetryTiming& timing) {
    const int64_t start = timing.clock->nowTicks();
    OpenResult result = tryOpenFile(path, mode);
    if (result.failure != OpenFailure::Locked) {
        return result;
    }
    // The second attempt comes without a pause, so a lock that is released at once costs no sleep.
    result = tryOpenFile(path, mode);
    // The pause is fixed for the whole call: start & 47 lies in 0..47, so a start tick ending in
    // 0x3F gives 347 ms.
    const std::chrono::milliseconds pause(300 + (start & 47));
    // The budget is checked before each sleep, so the last attempt can come up to one pause after
    // the budget has run out.
    while (result.failure == OpenFailure::Locked &&
           timing.clock->nowTicks() - start < timing.budget_ticks) {
        if (timing.sleep) {
            timing.sleep(pause);
        } else {
            std::this_thread::sleep_for(pause);
        }
        result = tryOpenFile(path, mode);
    }
    return result;
}

FileHandle createOrLog(std::string_view path, OpenResult created) {
    if (!created.handle) {
        log("Can't create file '%s'\r\n", std::string(path).c_str());
    }
    return std::move(created.handle);
}

} // namespace

FileHandle openFileWithRetry(std::string_view path, unsigned mode, const RetryTiming& timing) {
    if ((mode & kOpenCreate) != 0) {
        return createOrLog(path, tryOpenFile(path, mode));
    }
    OpenResult result = openWhileLocked(path, mode, timing);
    if (result.failure == OpenFailure::NotFound && isWriteMode(mode)) {
        // O_EXCL: a file that appeared since the first attempt is opened as
        // it is, never emptied.
        OpenResult created = tryCreateNewFile(path, mode);
        // Only EEXIST means another opener created the file meanwhile; any other result, success
        // included, is final.
        if (created.failure != OpenFailure::Other || created.error != EEXIST) {
            return createOrLog(path, std::move(created));
        }
        result = openWhileLocked(path, mode, timing);
    }
    const std::string shown(path);
    switch (result.failure) {
    case OpenFailure::None:
        return std::move(result.handle);
    case OpenFailure::Refused:
        break; // already logged
    case OpenFailure::Locked:
        log("Can't open file '%s'\r\n", shown.c_str());
        break;
    case OpenFailure::NotFound:
        log("File not found: '%s'\r\n", shown.c_str());
        break;
    case OpenFailure::Other:
        log("Can't open file '%s': %s\r\n", shown.c_str(),
            std::generic_category().message(result.error).c_str());
        break;
    }
    return FileHandle();
}

} // namespace sonavirex
