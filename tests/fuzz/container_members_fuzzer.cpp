// A whole ".Sonavirex" container from outside: the newest valid trailer is
// found from the end, its member table listed and every member read. A
// member read gives exactly the bytes the table names, inside the file; a
// container opened as a project keeps every extracted member in the cache
// folder and points audio and video at the container itself.
#include "fuzz_file.h"
#include "storage/container/project_container.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

namespace {

using namespace sonavirex::storage;
namespace fs = std::filesystem;

bool inside(const std::string& path, const std::string& folder) {
    const fs::path parent = fs::path(path).lexically_normal().parent_path();
    return parent == fs::path(folder).lexically_normal();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = sonavirex::fuzz::writeInputFile(".Sonavirex", data, size);
    CProjectContainer container;
    if (container.open(path)) {
        if (container.length() > size || container.trailer().count == 0) {
            __builtin_trap();
        }
        for (uint32_t t = 0; t < kMemberTypes; ++t) {
            const auto type = static_cast<MemberType>(t);
            const auto entry = container.findMember(type);
            std::vector<uint8_t> bytes;
            const bool read = container.readMember(type, bytes);
            if (read != entry.has_value()) {
                __builtin_trap();
            }
            if (!entry) {
                continue;
            }
            if (entry->type != t || entry->offset + entry->length > container.length() ||
                bytes.size() != entry->length ||
                std::memcmp(bytes.data(), data + entry->offset, bytes.size()) != 0) {
                __builtin_trap();
            }
        }
        (void)container.projectInfo();
    }

    const std::string cache = path + ".cache";
    std::error_code ec;
    fs::create_directories(cache, ec);
    const CurrentProject project = openContainerProject(path, cache);
    if (project.valid) {
        if (!container.valid() || project.audio != path || project.video != path) {
            __builtin_trap();
        }
        for (const std::string* member :
             {&project.settings, &project.levels, &project.comments, &project.thumbnail}) {
            if (!inside(*member, cache)) {
                __builtin_trap();
            }
        }
    }
    fs::remove_all(cache, ec);
    std::remove(path.c_str());
    return 0;
}
