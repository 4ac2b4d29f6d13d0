#pragma once

#include <functional>
#include <string>

namespace sonavirex::platform {

// Where the program keeps its files. Each folder follows the XDG base
// directories and can be moved by an environment variable (tests set them):
//   config   SONAVIREX_CONFIG_DIR  or $XDG_CONFIG_HOME/Sonavirex  (Sonavirex.INI, histories)
//   data     SONAVIREX_DATA_DIR    or $XDG_DATA_HOME/Sonavirex
//   work     SONAVIREX_WORK_DIR    or ~/Sonavirex                 (Records, Exports)
//   cache    SONAVIREX_CACHE_DIR   or $XDG_CACHE_HOME/Sonavirex   (the temporary folder)
//   runtime  SONAVIREX_RUNTIME_DIR or $XDG_RUNTIME_DIR            (log socket, instance lock)
// Without XDG_RUNTIME_DIR the runtime folder is "runtime" in the cache folder.
struct Folders {
    std::string config;
    std::string data;
    std::string work;
    std::string records;
    std::string exports;
    std::string cache;
    std::string runtime;
};

// Looks up an environment variable; null when unset.
using EnvironmentLookup = std::function<const char*(const char* name)>;

// Pure: derives the folders from the given environment. XDG variables that
// are not absolute paths are ignored, as the XDG base-directory rules require.
Folders resolveFolders(const EnvironmentLookup& environment);

// The folders of this process (from its environment, resolved on each call).
Folders processFolders();

// Creates a folder and its missing parents. True when it exists afterwards.
bool ensureFolder(const std::string& path, unsigned mode = 0755);

} // namespace sonavirex::platform
