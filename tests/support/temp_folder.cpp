/*
 * Makes a uniquely named folder below SONAVIREX_TEST_ROOT, or /tmp when that is unset, removes it
 * with its contents on destruction, and reads or writes whole files in binary mode.
 */
#include "temp_folder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace sonavirex::test {

TempFolder::TempFolder() {
    const char* root = std::getenv("SONAVIREX_TEST_ROOT");
    std::string pattern = std::string(root != nullptr ? root : "/tmp") + "/case-XXXXXX";
    // mkdtemp fills in the XXXXXX in place, so pattern then holds the created folder's path.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing.
    std::filesystem::remove_all(path_, ignored);
}

std::string readFileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFileText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

} // namespace sonavirex::test
