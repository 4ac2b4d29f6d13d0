/*
 * Creates export files under random names. randomExportName turns 8 bytes from getrandom into 16
 * hex digits plus ".TXT". writeExportFile asks its name source for up to kExportNameAttempts names
 * and creates each one exclusively until it finds a free one. It then writes, syncs and closes the
 * file. Any failure after creation unlinks the file, and every failure is logged and gives an
 * empty result.
 */
#include "export_file.h"

#include "infra/files/file_handle.h"
#include "infra/log/diagnostic_log.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

namespace sonavirex {

namespace {

// Needs a non-empty folder, which writeExportFile checks before calling; a trailing slash is not
// doubled, so "/tmp/" and "/tmp" both give "/tmp/NAME".
std::string joinPath(const std::string& folder, const std::string& name) {
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

} // namespace

std::string randomExportName() {
    unsigned char random[8];
    size_t filled = 0;
    // getrandom may fill fewer bytes than asked or be interrupted, so the loop runs until all 8
    // bytes are filled.
    while (filled < sizeof random) {
        const ssize_t got = ::getrandom(random + filled, sizeof random - filled, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            log("Console export: no random name (getrandom: %s)\n", std::strerror(errno));
            return {};
        }
        filled += static_cast<size_t>(got);
    }
    static constexpr char kHexDigits[] = "0123456789ABCDEF";
    std::string name;
    // Writes the high nibble first, so a byte 0x3A adds "3A".
    for (const unsigned char byte : random) {
        name += kHexDigits[byte >> 4];
        name += kHexDigits[byte & 0xF];
    }
    return name + ".TXT";
}

std::optional<std::string> writeExportFile(const std::string& folder, std::string_view bytes,
                                           const ExportNameSource& names) {
    if (folder.empty() || folder.front() != '/') {
        log("Console export: refused folder \"%s\" (not an absolute path)\n", folder.c_str());
        return std::nullopt;
    }
    for (int attempt = 0; attempt < kExportNameAttempts; ++attempt) {
        const std::string name = names();
        if (name.empty()) {
            log("Console export: no file name for %s\n", folder.c_str());
            return std::nullopt;
        }
        const std::string path = joinPath(folder, name);
        const int fd =
            ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            // An interrupted open uses up one attempt, the same as a taken name.
            if (errno == EEXIST || errno == EINTR) {
                continue; // taken (by a file or a link): try another name
            }
            log("Console export: cannot create %s: %s\n", path.c_str(), std::strerror(errno));
            return std::nullopt;
        }
        FileHandle file(fd);
        const bool written =
            file.write(bytes.data(), bytes.size()) == static_cast<int64_t>(bytes.size()) &&
            file.sync();
        // Saves errno before close can overwrite it, so the reason logged is the one from the
        // write or sync that failed.
        const int write_error = errno;
        const bool closed = file.close();
        if (written && closed) {
            return path;
        }
        const int error = written ? errno : write_error;
        ::unlink(path.c_str());
        log("Console export: cannot write %s: %s\n", path.c_str(), std::strerror(error));
        return std::nullopt;
    }
    log("Console export: no free file name in %s after %d attempts\n", folder.c_str(),
        kExportNameAttempts);
    return std::nullopt;
}

} // namespace sonavirex
