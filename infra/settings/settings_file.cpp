/*
 * Resolves the main INI path once per process and passes it to the INI functions behind every
 * typed settings getter and setter. The function-local static in mainIni is built by its lambda on
 * the first call to any of them. That first call creates the folder, restores owner write
 * permission, runs the write test and logs. The language guarantees this initialization runs once
 * even if threads race.
 */
#include "settings_file.h"

#include "infra/ini/ini_file.h"
#include "infra/log/diagnostic_log.h"
#include "infra/settings/folder_write_test.h"
#include "platform/folders.h"

#include <sys/stat.h>
#include <unistd.h>

namespace sonavirex {

namespace {

struct MainIni {
    std::string path;
    bool writable = false;
};

const MainIni& mainIni() {
    static const MainIni ini = [] {
        const platform::Folders folders = platform::processFolders();
        MainIni resolved;
        resolved.path = resolveIniPath(folders.config, folders.data, &resolved.writable);
        return resolved;
    }();
    return ini;
}

} // namespace

std::string resolveIniPath(const std::string& config_folder, const std::string& data_folder,
                           bool* writable) {
    platform::ensureFolder(config_folder, 0700);
    const std::string path = config_folder + "/Sonavirex.INI";
    // A file the user made read-only would silently drop every setting.
    struct stat info {};
    // Only a regular file owned by the effective user and lacking the owner write bit is changed.
    // chmod keeps every other mode bit and adds only owner write; its result is not checked,
    // because the write test below decides.
    if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
        (info.st_mode & S_IWUSR) == 0) {
        ::chmod(path.c_str(), (info.st_mode & 07777) | S_IWUSR);
    }
    // The test writes a sibling file rather than the INI itself, so it never truncates existing
    // settings.
    const bool ok = passesWriteTest(path + ".WRTST");
    if (writable != nullptr) {
        *writable = ok;
    }
    log("INI path: \"%s\"\n", path.c_str());
    log("Data path: \"%s\"\n", data_folder.c_str());
    if (!ok) {
        log("Settings folder '%s' is not writable: settings will not be saved\r\n",
            config_folder.c_str());
    }
    return path;
}

// The reference stays valid for the whole run, since it points into the static.
const std::string& mainIniPath() {
    return mainIni().path;
}

bool mainIniWritable() {
    return mainIni().writable;
}

int settingsGetInt(std::string_view section, std::string_view key, int fallback) {
    return iniReadInt(mainIniPath(), section, key, fallback);
}

int64_t settingsGetInt64(std::string_view section, std::string_view key, int64_t fallback) {
    return iniReadInt64(mainIniPath(), section, key, fallback);
}

double settingsGetReal(std::string_view section, std::string_view key, double fallback) {
    return iniReadReal(mainIniPath(), section, key, fallback);
}

bool settingsGetString(std::string_view section, std::string_view key, std::string& value,
                       size_t size, std::string_view fallback) {
    return iniReadString(mainIniPath(), section, key, value, size, fallback);
}

bool settingsSetInt(std::string_view section, std::string_view key, int value) {
    return iniWriteInt(mainIniPath(), section, key, value);
}

bool settingsSetInt64(std::string_view section, std::string_view key, int64_t value) {
    return iniWriteInt(mainIniPath(), section, key, value);
}

bool settingsSetReal(std::string_view section, std::string_view key, double value) {
    return iniWriteReal(mainIniPath(), section, key, value);
}

bool settingsSetString(std::string_view section, std::string_view key, std::string_view value) {
    return iniWriteString(mainIniPath(), section, key, value);
}

} // namespace sonavirex
