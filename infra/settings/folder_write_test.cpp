/*
 * Tests by experiment whether a folder really accepts files: it creates, writes, reads back and
 * deletes a file.
 */
#include "folder_write_test.h"

#include "infra/files/file_handle.h"

#include <array>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace sonavirex {

bool passesWriteTest(const std::string& test_file) {
    std::array<unsigned char, 13> pattern{};
    std::random_device random;
    for (unsigned char& byte : pattern) {
        // Setting the lowest bit makes every byte odd, so a file that reads back as zeros can
        // never match.
        byte = static_cast<unsigned char>(random() | 1u);
    }
    bool ok = false;
    {
        FileHandle file(::open(test_file.c_str(),
                               O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY,
                               0600));
        if (!file.valid()) {
            return false;
        }
        // This buffer is one byte larger than the pattern, so a read that returns exactly 13 shows
        // the truncated file holds no more than was written.
        std::array<unsigned char, 14> back{};
        ok = file.write(pattern.data(), pattern.size()) == static_cast<int64_t>(pattern.size()) &&
             file.seek(0) == 0 &&
             file.read(back.data(), back.size()) == static_cast<int64_t>(pattern.size()) &&
             std::memcmp(back.data(), pattern.data(), pattern.size()) == 0;
        // Close can report a write error deferred by the file system, so its result counts too.
        ok = file.close() && ok;
    }
    return ::unlink(test_file.c_str()) == 0 && ok;
}

bool folderIsWritable(const std::string& folder) {
    if (!isExistingFolder(folder)) {
        return false;
    }
    const bool ends_with_slash = !folder.empty() && folder.back() == '/';
    return passesWriteTest(folder + (ends_with_slash ? "" : "/") + "WriteTest.WRTST");
}

bool isExistingFolder(const std::string& path) {
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace sonavirex
