/*
 * Works out the program's folders from an environment lookup, falling back to the user's home
 * folder, and creates folders on disk with their missing parents. resolveFolders is the pure part;
 * processFolders feeds it the real environment, and ensureFolder is the only part that touches the
 * file system.
 */
#include "folders.h"

#include "log_hook.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sonavirex::platform {

namespace {

bool isSet(const char* value) {
    return value != nullptr && value[0] != '\0';
}
bool isAbsolute(const char* value) {
    return isSet(value) && value[0] == '/';
}

// HOME counts only when it is absolute; otherwise the password entry's home is used, and "/" when
// even that is missing.
std::string homeFolder(const EnvironmentLookup& environment) {
    if (const char* home = environment("HOME"); isAbsolute(home)) {
        return home;
    }
    if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir) {
        return entry->pw_dir;
    }
    return "/";
}

std::string join(const std::string& folder, const char* name) {
    // Avoids a doubled slash: "/home/u/" joined with "x" gives "/home/u/x".
    if (!folder.empty() && folder.back() == '/') {
        return folder + name;
    }
    return folder + "/" + name;
}

// The override wins; else the XDG variable (when absolute) plus "Sonavirex";
// else the home-relative default plus "Sonavirex".
std::string pick(const EnvironmentLookup& environment, const char* override_name,
                 const char* xdg_name, const std::string& home, const char* home_default) {
    // The override only needs to be non-empty, so a relative path given there is taken as it
    // stands.
    if (const char* value = environment(override_name); isSet(value)) {
        return value;
    }
    if (xdg_name != nullptr) {
        if (const char* value = environment(xdg_name); isAbsolute(value)) {
            return join(value, "Sonavirex");
        }
    }
    // With HOME=/home/u and no XDG variable, config becomes /home/u/.config/Sonavirex.
    return join(join(home, home_default), "Sonavirex");
}

} // namespace

Folders resolveFolders(const EnvironmentLookup& environment) {
    const std::string home = homeFolder(environment);
    Folders folders;
    folders.config = pick(environment, "SONAVIREX_CONFIG_DIR", "XDG_CONFIG_HOME", home, ".config");
    folders.data = pick(environment, "SONAVIREX_DATA_DIR", "XDG_DATA_HOME", home, ".local/share");
    folders.cache = pick(environment, "SONAVIREX_CACHE_DIR", "XDG_CACHE_HOME", home, ".cache");
    if (const char* value = environment("SONAVIREX_WORK_DIR"); isSet(value)) {
        folders.work = value;
    } else {
        folders.work = join(home, "Sonavirex");
    }
    // Records and Exports always sit inside the work folder, so moving work moves both.
    folders.records = join(folders.work, "Records");
    folders.exports = join(folders.work, "Exports");
    if (const char* value = environment("SONAVIREX_RUNTIME_DIR"); isSet(value)) {
        folders.runtime = value;
    } else if (const char* xdg = environment("XDG_RUNTIME_DIR"); isAbsolute(xdg)) {
        // Unlike the other XDG folders, the runtime folder takes XDG_RUNTIME_DIR as it stands,
        // without adding "Sonavirex".
        folders.runtime = xdg;
    } else {
        folders.runtime = join(folders.cache, "runtime");
    }
    return folders;
}

Folders processFolders() {
    return resolveFolders([](const char* name) { return std::getenv(name); });
}

bool ensureFolder(const std::string& path, unsigned mode) {
    if (path.empty()) {
        return false;
    }
    struct stat info {};
    // An existing path is never created again; the result only says whether it is a folder.
    if (::stat(path.c_str(), &info) == 0) {
        return S_ISDIR(info.st_mode);
    }
    // Create each missing parent in turn.
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        // EEXIST is accepted for parents that already exist; a part that exists as a file also
        // passes here, and the final stat catches it.
        if (::mkdir(part.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) {
            platformLog("Error creating folder '%s': %s\r\n", part.c_str(), std::strerror(errno));
            return false;
        }
        if (slash == std::string::npos) {
            break;
        }
    }
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace sonavirex::platform
