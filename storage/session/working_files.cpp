/*
 * Names, recognises and moves the record folder's working files, and recovers a take left under
 * those names. workingVideoName and isWorkingFileName define the working names, and
 * isAcceptableProjectName keeps project names away from them. moveNoReplace is the rename used
 * throughout; it refuses any existing target. The journal that writeFinishJournal writes and
 * clearFinishJournal removes is what recoverWorkingFiles reads through finishingProject. It uses
 * the journal to choose between completing a move into the named project and giving the take a
 * fresh recovered name, and it clears the journal on both of its returns.
 */
#include "storage/session/working_files.h"

#include "infra/log/diagnostic_log.h"
#include "storage/record/record_header.h"
#include "storage/session/recording_names.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace sonavirex::storage {
namespace fs = std::filesystem;

// "%08X" pads the stamp to eight upper-case hex digits, so every name has 14 characters: stamp
// 0x1A2B gives "~~00001A2B.AVI", the exact form isWorkingVideoName accepts.
std::string workingVideoName(uint32_t stamp) {
    char name[32];
    std::snprintf(name, sizeof name, "~~%08X.AVI", stamp);
    return name;
}

namespace {

bool isWorkingVideoName(std::string_view name) {
    if (name.size() != 14 || name.substr(0, 2) != "~~" || name.substr(10) != ".AVI") {
        return false;
    }
    // Only upper-case hex digits pass, matching the %X of workingVideoName, so "~~00001a2b.AVI" is
    // not a working name.
    for (const char c : name.substr(2, 8)) {
        if (std::string_view("0123456789ABCDEF").find(c) == std::string_view::npos) {
            return false;
        }
    }
    return true;
}

} // namespace

bool isWorkingFileName(std::string_view name) {
    return name == kWorkingAudio || name == kWorkingLevels || name == kWorkingComments ||
           name == kWorkingThumbnail || isWorkingVideoName(name);
}

// A "~~" prefix or the name "DEFAULT" would let a project's files take a working file's name
// ("DEFAULT" plus ".SXA" is the working audio), so both are refused, as are a leading '.' and any
// '/'.
bool isAcceptableProjectName(std::string_view name) {
    return !name.empty() && name.substr(0, 2) != "~~" && name.front() != '.' &&
           name.find('/') == std::string_view::npos && name != "DEFAULT";
}

bool moveNoReplace(const std::string& from, const std::string& to) {
    // RENAME_NOREPLACE makes the kernel fail with EEXIST instead of overwriting an existing
    // target, in a single step.
    int result = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
    // Only EINVAL and ENOSYS (flag or call not supported) fall back to the link; EEXIST and every
    // other error go straight to the failure below.
    if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
        // A file system without the flag: a hard link refuses an existing
        // target just as well.
        result = ::link(from.c_str(), to.c_str());
        // The source is unlinked only after the link succeeded, so a failed link leaves the file
        // under its old name.
        if (result == 0) {
            ::unlink(from.c_str());
        }
    }
    if (result != 0) {
        log("Error Rename %s to %s\n", from.c_str(), to.c_str());
        return false;
    }
    return true;
}

bool writeFinishJournal(const std::string& folder, const std::string& project) {
    const std::string path = (fs::path(folder) / kFinishJournal).string();
    // O_NOFOLLOW makes open fail when the journal's path is a symbolic link; O_TRUNC drops any
    // earlier journal's text.
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        log("Can't create file '%s'\n", path.c_str());
        return false;
    }
    const std::string text = project + "\n";
    // A short write and a failed fsync both count as failure; the descriptor is closed either way.
    const bool written =
        ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
        ::fsync(fd) == 0;
    ::close(fd);
    return written;
}

void clearFinishJournal(const std::string& folder) {
    std::error_code ec;
    fs::remove(fs::path(folder) / kFinishJournal, ec);
}

namespace {

// The project a take was being moved into, when its journal names one whose
// settings file is there; empty otherwise.
std::string finishingProject(const std::string& folder) {
    const fs::path journal = fs::path(folder) / kFinishJournal;
    // Opened with O_NOFOLLOW as when written, so a link in the journal's place reads as no
    // journal.
    const int fd = ::open(journal.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    char text[256];
    const ssize_t got = ::read(fd, text, sizeof text);
    ::close(fd);
    // got is -1 on a read error, and a single byte can only be the newline, which would leave an
    // empty name.
    if (got <= 1 || text[got - 1] != '\n') {
        return {}; // empty, cut short or too long: names nothing
    }
    const std::string name(text, static_cast<size_t>(got - 1));
    std::error_code ec;
    // A NUL inside the name would cut the path the system sees. Without a regular "<name>.SXProj"
    // in the folder the journal is ignored and the take gets a new name.
    if (!isAcceptableProjectName(name) || name.find('\0') != std::string::npos ||
        !fs::is_regular_file(fs::path(folder) / (name + ".SXProj"), ec)) {
        return {};
    }
    return name;
}

} // namespace

std::vector<std::string> recoverWorkingFiles(const std::string& folder, const std::tm& local) {
    std::vector<std::string> recovered;
    std::error_code ec;
    const std::string finishing = finishingProject(folder);
    std::vector<fs::path> holding; // working files with data, audio first
    // With ec, an unreadable folder gives an empty loop rather than an exception, and holding
    // stays empty.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (!isWorkingFileName(name) || !entry.is_regular_file(ec)) {
            continue;
        }
        const uintmax_t size = entry.file_size(ec);
        // The working audio counts as empty up to its record header, so header-only audio is
        // deleted; other working files only when zero bytes. A size that cannot be read also
        // deletes the file.
        const uintmax_t empty_size = name == kWorkingAudio ? kRecordHeaderBytes : 0;
        if (ec || size <= empty_size) {
            log("Delete %s/%s\n", folder.c_str(), name.c_str());
            fs::remove(entry.path(), ec);
            continue;
        }
        if (name == kWorkingAudio) {
            // Putting the audio at the front makes it the first returned path whenever its move
            // succeeds.
            holding.insert(holding.begin(), entry.path());
        } else {
            holding.push_back(entry.path());
        }
    }
    if (holding.empty()) {
        clearFinishJournal(folder);
        return recovered;
    }
    // One name for the whole take: its project's when it was being moved there.
    const std::string take =
        !finishing.empty() ? finishing
                           : unusedProjectName(folder, makeProjectName(kRecoveredPrefix, local));
    if (!finishing.empty()) {
        log("Completing the move of the take into '%s'\n", finishing.c_str());
    }
    for (const fs::path& path : holding) {
        const std::string extension = path.extension().string();
        std::string name = take;
        // Several videos of one take: each its own name.
        for (int n = 2; fs::exists(fs::path(folder) / (name + extension), ec); ++n) {
            name = take + "_" + std::to_string(n);
        }
        const std::string target = (fs::path(folder) / (name + extension)).string();
        // A failed move leaves that working file in place and out of the result; the other files
        // still move.
        if (moveNoReplace(path.string(), target)) {
            log("Recovered %s as %s\n", path.string().c_str(), target.c_str());
            recovered.push_back(target);
        }
    }
    // Cleared even when a move failed, so the next call never reuses the journal's project name.
    clearFinishJournal(folder);
    return recovered;
}

} // namespace sonavirex::storage
