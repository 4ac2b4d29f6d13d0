// Every test process gets folders of its own, so that tests running side by
// side never share a log socket, a settings file or a cache.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && base[0] == '/' ? base : "/tmp") + "/sonavirex-test-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        return 2;
    }
    const std::string root = pattern;
    ::setenv("SONAVIREX_CONFIG_DIR", (root + "/config").c_str(), 1);
    ::setenv("SONAVIREX_DATA_DIR", (root + "/data").c_str(), 1);
    ::setenv("SONAVIREX_WORK_DIR", (root + "/work").c_str(), 1);
    ::setenv("SONAVIREX_CACHE_DIR", (root + "/cache").c_str(), 1);
    ::setenv("SONAVIREX_RUNTIME_DIR", (root + "/run").c_str(), 1);
    ::setenv("SONAVIREX_TEST_ROOT", root.c_str(), 1);
    std::filesystem::create_directories(root + "/run");

    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();

    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    return result;
}
