#include "atomic_file_writer.h"

#include "infra/files/prepared_path.h"
#include "infra/files/share_lock.h"
#include "infra/log/diagnostic_log.h"
#include "platform/tick_clock.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace sonavirex {

namespace {

constexpr int kTemporaryNameAttempts = 100;

std::string errorText(int error) {
    return std::generic_category().message(error);
}

// The file a symbolic link points to; a link pointing nowhere is replaced
// itself.
std::string followLink(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
        return path;
    }
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) {
        return path;
    }
    std::string target(resolved);
    std::free(resolved);
    return target;
}

// ".<name>.<8 hex digits>": hidden, recognisable after a crash, and unique
// enough that O_EXCL rarely has to try again.
std::string temporaryName(const std::string& name) {
    static std::atomic<uint32_t> counter{0};
    const uint64_t mix = static_cast<uint64_t>(platform::steadyTicks()) * 0x9E3779B97F4A7C15ull ^
                         (static_cast<uint64_t>(::getpid()) << 20) ^
                         counter.fetch_add(1, std::memory_order_relaxed);
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(mix ^ (mix >> 32)));
    const std::string base = name.size() + 10 <= NAME_MAX ? name : std::string("sonavirex-save");
    return "." + base + "." + suffix;
}

void syncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    FileHandle handle(fd);
    if (fd >= 0 && handle.sync()) {
        return;
    }
    const int error = errno;
    // Some file systems cannot sync a folder; the rename is then as durable
    // as they make it.
    if (error != EINVAL && error != EROFS) {
        log("Can't sync folder '%s': %s\r\n", folder.c_str(), errorText(error).c_str());
    }
}

} // namespace

bool AtomicFileWriter::begin(std::string_view path) {
    abort();
    const std::string shown(path);
    const auto cannotCreate = [&] {
        log("Can't create file '%s'\r\n", shown.c_str());
        abort();
        return false;
    };
    const std::optional<std::string> prepared = preparePathOrLog(path);
    if (!prepared) {
        return cannotCreate();
    }
    target_ = followLink(*prepared);

    const size_t slash = target_.rfind('/');
    folder_ = slash == std::string::npos ? "." : slash == 0 ? "/" : target_.substr(0, slash);
    const std::string name = slash == std::string::npos ? target_ : target_.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") {
        return cannotCreate();
    }

    mode_t mode = 0666; // narrowed by the umask for a new file
    struct stat old_info {};
    const bool replacing = ::stat(target_.c_str(), &old_info) == 0;
    if (replacing) {
        if (!S_ISREG(old_info.st_mode)) {
            return cannotCreate();
        }
        mode = 0600; // the old file's bits are copied once the owner is set
        // A file we may not read can still be replaced, just without the guard.
        old_file_ =
            FileHandle(::open(target_.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
        if (old_file_.valid() && takeReplaceGuard(old_file_.fd()) != 0) {
            log("File '%s' is in use\r\n", shown.c_str());
            return cannotCreate();
        }
    }

    const std::string prefix = folder_ == "/" ? "/" : folder_ + "/";
    for (int attempt = 0; attempt < kTemporaryNameAttempts && !file_.valid(); ++attempt) {
        temporary_ = prefix + temporaryName(name);
        const int fd =
            ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
        if (fd < 0 && errno != EEXIST) {
            temporary_.clear();
            return cannotCreate();
        }
        file_ = FileHandle(fd);
    }
    if (!file_.valid()) {
        temporary_.clear();
        return cannotCreate();
    }
    if (replacing) {
        // Best effort: only root may give a file away; the bits are kept.
        (void)::fchown(file_.fd(), old_info.st_uid, old_info.st_gid);
        (void)::fchmod(file_.fd(), old_info.st_mode & 07777);
    }
    write_error_ = 0;
    return true;
}

bool AtomicFileWriter::write(const void* data, size_t bytes) {
    if (!active() || write_error_ != 0) {
        return false;
    }
    if (bytes == 0) {
        return true;
    }
    if (data == nullptr) {
        write_error_ = EINVAL;
        return false;
    }
    errno = 0;
    const int64_t written = file_.write(data, bytes);
    if (written != static_cast<int64_t>(bytes)) {
        write_error_ = errno != 0 ? errno : EIO;
        return false;
    }
    return true;
}

bool AtomicFileWriter::commit() {
    if (!active()) {
        return false;
    }
    if (write_error_ != 0) {
        return fail("write", write_error_);
    }
    if (!file_.sync()) {
        return fail("sync", errno);
    }
    // A late error (quota, network file system) can surface only here.
    if (!file_.close()) {
        return fail("close", errno);
    }
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
        return fail("rename", errno);
    }
    temporary_.clear();
    old_file_.close();
    syncFolder(folder_);
    return true;
}

void AtomicFileWriter::abort() {
    file_.close();
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
    }
    old_file_.close();
    write_error_ = 0;
}

bool AtomicFileWriter::fail(const char* what, int error) {
    log("Can't write file '%s' (%s): %s\r\n", target_.c_str(), what, errorText(error).c_str());
    abort();
    return false;
}

} // namespace sonavirex
