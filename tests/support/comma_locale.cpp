/*
 * Puts the process into a German locale for one test and back again: the constructor saves the
 * current locale and LOCPATH, obtains a folder holding a compiled de_DE.UTF-8, points LOCPATH
 * there and selects it, and the destructor restores both. ok_ becomes true only when printing 1.5
 * actually yields 1,5.
 */
#include "support/comma_locale.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace sonavirex::test {

namespace {

constexpr const char* kLocaleName = "de_DE.UTF-8";

// Compiled once per test process, below its own root.
std::string compiledLocaleFolder() {
    const char* root = std::getenv("SONAVIREX_TEST_ROOT");
    const std::string folder = std::string(root != nullptr ? root : "/tmp") + "/locales";
    // An existing LC_NUMERIC file means an earlier compile into this folder succeeded, so
    // localedef is skipped.
    if (std::filesystem::exists(folder + "/" + kLocaleName + "/LC_NUMERIC")) {
        return folder;
    }
    std::filesystem::create_directories(folder);
    const std::string output = folder + "/" + kLocaleName;
    const char* argv[] = {"localedef", "-i", "de_DE", "-f", "UTF-8", output.c_str(), nullptr};
    pid_t child = 0;
    if (::posix_spawnp(&child, "localedef", nullptr, nullptr, const_cast<char**>(argv), environ) !=
        0) {
        return {};
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // The exit status is ignored; success is judged by the LC_NUMERIC file localedef should leave,
    // else an empty string is returned.
    return std::filesystem::exists(output + "/LC_NUMERIC") ? folder : std::string();
}

} // namespace

CommaLocale::CommaLocale() {
    // The queried name is copied at once, since a later setlocale may overwrite the buffer it
    // points to.
    saved_locale_ = std::setlocale(LC_ALL, nullptr);
    if (const char* locpath = std::getenv("LOCPATH")) {
        had_locpath_ = true;
        saved_locpath_ = locpath;
    }
    const std::string folder = compiledLocaleFolder();
    if (folder.empty()) {
        return;
    }
    ::setenv("LOCPATH", folder.c_str(), 1);
    if (std::setlocale(LC_ALL, kLocaleName) == nullptr) {
        return;
    }
    char text[16];
    std::snprintf(text, sizeof text, "%.1f", 1.5);
    ok_ = std::strcmp(text, "1,5") == 0;
}

CommaLocale::~CommaLocale() {
    std::setlocale(LC_ALL, saved_locale_.c_str());
    if (had_locpath_) {
        ::setenv("LOCPATH", saved_locpath_.c_str(), 1);
    } else {
        ::unsetenv("LOCPATH");
    }
}

} // namespace sonavirex::test
