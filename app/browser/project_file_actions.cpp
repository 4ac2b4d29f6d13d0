/*
 * Carries out the browser's file operations on a project. A project is either one ".Sonavirex"
 * container or a loose set of files sharing a base name, with the extensions of renameExtensions.
 * renameAllowed checks a name for the dialog, and renameProject moves the files through an
 * injectable move function, moving them back if any step fails. deleteProject removes the files,
 * clipboardFiles, uriList and copiedFilesList prepare clipboard data, and pathsFromUriList reads
 * it back. Rename and delete first compare the target with the open project's path and refuse it.
 */
#include "app/browser/project_file_actions.h"

#include "infra/log/diagnostic_log.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace sonavirex::app {
namespace {

namespace fs = std::filesystem;

// Compared with >, so a loose file of exactly 32 bytes is also left, and a container that small
// makes the rename fail.
constexpr uint64_t kSmallestMoved = 32;  // bytes; smaller files are left
// Compared with >, so files of 16 bytes or less are not put on the clipboard.
constexpr uint64_t kSmallestCopied = 16; // bytes
// Limit on the combined length of the folder and the new name in renameAllowed.
constexpr size_t kLongestPath = 256;

bool sameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[i]);
        // Bytes of 128 and above must match exactly. Only ASCII letters compare without case, so
        // "Rec" equals "REC".
        if (x != y && (x >= 128 || y >= 128 || std::tolower(x) != std::tolower(y))) {
            return false;
        }
    }
    return true;
}

bool exists(const std::string& path) {
    std::error_code ec;
    // symlink_status counts a dangling symbolic link as existing, so such a link still blocks a
    // target name.
    return fs::exists(fs::symlink_status(path, ec));
}

// The file's size; 0 when it is missing.
uint64_t sizeOf(const std::string& path) {
    std::error_code ec;
    const uintmax_t size = fs::file_size(path, ec);
    return ec ? 0 : uint64_t(size);
}

bool isOpenProject(const std::string& base, const std::string& open_path) {
    if (open_path.empty()) {
        return false;
    }
    std::error_code ec;
    // The open path loses its extension so that it compares with base, which is folder/name
    // without one. Both sides are resolved, so "./x" and "x" match.
    const fs::path open_base = fs::weakly_canonical(open_path, ec).replace_extension();
    const fs::path this_base = fs::weakly_canonical(base, ec);
    return open_base == this_base;
}

std::string fileUri(const std::string& path) {
    std::error_code ec;
    const std::string absolute = fs::absolute(path, ec).string();
    std::string uri = "file://";
    for (const unsigned char c : absolute) {
        // Unreserved characters and '/' pass through, and every other byte becomes %XX, so a space
        // becomes %20.
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            uri += char(c);
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            uri += escaped;
        }
    }
    return uri;
}

std::string renameFailed(const std::string& old_name, const std::string& new_name) {
    char text[1024];
    std::snprintf(text, sizeof text, "Can't rename '%s' to '%s' !", old_name.c_str(),
                  new_name.c_str());
    return text;
}

} // namespace

const std::vector<std::string>& renameExtensions() {
    static const std::vector<std::string> extensions = {"AVI", "BMP",    "SXM",
                                                        "SXA", "SXProj", "SXSUB"};
    return extensions;
}

bool moveFile(const std::string& from, const std::string& to) {
    std::error_code ec;
    fs::rename(from, to, ec);
    return !ec;
}

bool renameAllowed(const std::string& folder, const std::string& old_name,
                   const std::string& new_name, bool container) {
    // Example: with a folder path of 200 characters, the new name may have at most 56. A folder of
    // 256 or more characters leaves no room for any name.
    if (new_name.empty() || sameName(old_name, new_name) ||
        static_cast<unsigned char>(new_name.front()) <= ' ' ||
        new_name.size() > kLongestPath - std::min(kLongestPath, folder.size())) {
        return false;
    }
    for (const unsigned char c : new_name) {
        if (c < 32 || std::string_view("%*,/:<>?\\").find(char(c)) != std::string_view::npos) {
            return false;
        }
    }
    const std::string base = folder + "/" + new_name;
    // A container checks only its own ".Sonavirex" target, while a loose project checks all six
    // extensions.
    if (container) {
        return !exists(base + ".Sonavirex");
    }
    for (const std::string& extension : renameExtensions()) {
        if (exists(base + "." + extension)) {
            return false;
        }
    }
    return true;
}

RenameResult renameProject(const std::string& folder, const std::string& old_name,
                           const std::string& new_name, bool container,
                           const std::string& open_path, const FileMove& move) {
    RenameResult result;
    // An unchanged name returns ok false with an empty message, so nothing is shown.
    if (sameName(old_name, new_name)) {
        return result;
    }
    const std::string old_base = folder + "/" + old_name;
    const std::string new_base = folder + "/" + new_name;
    // This check runs before any file is touched, so a refusal moves nothing.
    if (isOpenProject(old_base, open_path)) {
        log("Rename refused: '%s' is open\n", old_base.c_str());
        result.message = renameFailed(old_name, new_name);
        return result;
    }
    if (container) {
        const std::string from = old_base + ".Sonavirex";
        const std::string to = new_base + ".Sonavirex";
        // The container must be larger than 32 bytes and its target must not exist. move is called
        // only when both hold.
        result.ok = sizeOf(from) > kSmallestMoved && !exists(to) && move(from, to);
        if (result.ok) {
            result.report = from + " -> " + to;
        }
    } else {
        std::vector<std::pair<std::string, std::string>> moved;
        bool failed = false;
        for (const std::string& extension : renameExtensions()) {
            const std::string from = old_base + "." + extension;
            const std::string to = new_base + "." + extension;
            // Small or missing files are skipped, since sizeOf gives 0 for a missing one.
            if (sizeOf(from) <= kSmallestMoved) {
                continue;
            }
            // A file already under the new name (made since the dialog
            // checked) would leave the project split: the rename fails whole.
            if (exists(to) || !move(from, to)) {
                failed = true;
                break;
            }
            // Only successful moves are recorded, so the rollback below undoes exactly those.
            moved.emplace_back(from, to);
            char line[2200];
            std::snprintf(line, sizeof line, "%i) %s -> %s\r\n", int(moved.size()), from.c_str(),
                          to.c_str());
            result.report += line;
        }
        if (failed) {
            // Every file goes back to its old name, so the project stays whole.
            for (const auto& [from, to] : moved) {
                // A file is moved back only if it is still there and nothing has taken its old
                // name. A failed move back is not reported.
                if (sizeOf(to) > kSmallestMoved && !exists(from)) {
                    move(to, from);
                }
            }
            // The report would list moves that were undone, so it is cleared.
            result.report.clear();
        }
        // A loose project with no file over 32 bytes counts as not renamed, even though no move
        // failed.
        result.ok = !failed && !moved.empty();
    }
    if (result.ok) {
        char text[4096];
        std::snprintf(text, sizeof text, "Sonavirex project '%s' was renamed to '%s' !\n\n%s",
                      old_name.c_str(), new_name.c_str(), result.report.c_str());
        result.message = text;
    } else {
        result.message = renameFailed(old_name, new_name);
    }
    return result;
}

DeleteResult deleteProject(const std::string& folder, const std::string& name, bool container,
                           const std::string& open_path) {
    DeleteResult result;
    const std::string base = folder + "/" + name;
    char text[1024];
    std::snprintf(text, sizeof text, "Can't delete '%s'!", base.c_str());
    if (isOpenProject(base, open_path)) {
        log("Delete refused: '%s' is open\n", base.c_str());
        result.message = text;
        return result;
    }
    std::error_code ec;
    if (container) {
        // Removing a missing container returns false without an error, and that counts as failure.
        result.ok = fs::remove(base + ".Sonavirex", ec) && !ec;
    } else {
        for (const char* extension : {".AVI", ".SXA", ".BMP", ".SXProj"}) {
            // ok becomes true if at least one of the four files was removed. Files with the other
            // extensions are not touched.
            result.ok = (fs::remove(base + extension, ec) && !ec) || result.ok;
        }
    }
    if (!result.ok) {
        result.message = text;
    }
    return result;
}

std::vector<std::string> clipboardFiles(const std::string& folder, const std::string& name,
                                        bool container) {
    std::vector<std::string> files;
    const std::string base = folder + "/" + name;
    if (container) {
        if (sizeOf(base + ".Sonavirex") > kSmallestCopied) {
            files.push_back(base + ".Sonavirex");
        }
        return files;
    }
    for (const std::string& extension : renameExtensions()) {
        if (sizeOf(base + "." + extension) > kSmallestCopied) {
            files.push_back(base + "." + extension);
        }
    }
    // A loose project needs at least four files over 16 bytes; with three or fewer, nothing is
    // copied.
    if (files.size() <= 3) {
        files.clear();
    }
    return files;
}

std::string uriList(const std::vector<std::string>& files) {
    std::string text;
    for (const std::string& file : files) {
        text += fileUri(file) + "\r\n";
    }
    return text;
}

std::string copiedFilesList(const std::vector<std::string>& files) {
    // The action word comes first, then one address per line separated by "\n", with no trailing
    // newline.
    std::string text = "copy";
    for (const std::string& file : files) {
        text += "\n" + fileUri(file);
    }
    return text;
}

std::vector<std::string> pathsFromUriList(const std::string& text) {
    std::vector<std::string> paths;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        std::string line =
            text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? text.size() : end + 1;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.rfind("file://", 0) != 0) {
            continue;
        }
        std::string path;
        for (size_t i = 7; i < line.size(); ++i) {
            int code = 0;
            // A '%' followed by two hex digits decodes to one byte; otherwise the '%' is kept as
            // it is.
            if (line[i] == '%' && i + 2 < line.size() &&
                std::from_chars(line.data() + i + 1, line.data() + i + 3, code, 16).ptr ==
                    line.data() + i + 3) {
                path += char(code);
                i += 2;
            } else {
                path += line[i];
            }
        }
        paths.push_back(path);
    }
    return paths;
}

std::string copiedTip(const std::string& name, const std::vector<std::string>& files) {
    uint64_t total = 0;
    for (const std::string& file : files) {
        // Missing files add 0 to the total. Files summing to 3,145,728 bytes show as 3.0MB.
        total += sizeOf(file);
    }
    char text[1024];
    std::snprintf(text, sizeof text,
                  "Project '%s' was copied into clipboard!\n(%i files, total: %.1fMB)\n",
                  name.c_str(), int(files.size()), total / 1048576.0);
    return text;
}

} // namespace sonavirex::app
