// Every include of the project's own headers points down the layers, never
// up and never sideways between subsystems, and only the window's folders see
// Qt. The ranks come from the file tree: a file's layer is its top folder.
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// platform < infra < array < subsystems < app < ui, tools < desktop. Folders
// of the same rank never include one another.
const std::map<std::string, int>& layers() {
    static const std::map<std::string, int> table = {
        {"platform", 0}, {"infra", 1}, {"array", 2},   {"engine", 3}, {"gpu", 3},
        {"device", 3},   {"audio", 3}, {"storage", 3}, {"video", 3},  {"app", 4},
        {"ui", 5},       {"tools", 5}, {"desktop", 6},
    };
    return table;
}

// Folders whose code may include Qt headers.
const std::set<std::string>& qtFolders() {
    static const std::set<std::string> folders = {"ui", "desktop"};
    return folders;
}

std::string topFolder(const std::string& relative) {
    const size_t slash = relative.find('/');
    return slash == std::string::npos ? std::string() : relative.substr(0, slash);
}

struct Finding {
    std::string file;
    int line;
    std::string text;
};

std::vector<Finding> badIncludes() {
    const fs::path root = SONAVIREX_SOURCE_DIR;
    const std::regex quoted(R"re(^\s*#\s*include\s*"([^"]+)")re");
    const std::regex qt(R"re(^\s*#\s*include\s*<(Q[A-Za-z]+|Qt[A-Za-z]*/[^>]*)>)re");
    std::vector<Finding> findings;
    for (const auto& [folder, rank] : layers()) {
        const fs::path dir = root / folder;
        if (!fs::exists(dir)) {
            continue;
        }
        for (const auto& entry : fs::recursive_directory_iterator(dir)) {
            const std::string ext = entry.path().extension().string();
            if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) {
                continue;
            }
            const std::string file = fs::relative(entry.path(), root).string();
            std::ifstream in(entry.path());
            std::string text;
            int number = 0;
            while (std::getline(in, text)) {
                ++number;
                std::smatch match;
                if (std::regex_search(text, match, qt) && !qtFolders().contains(folder)) {
                    findings.push_back({file, number, text + "   (Qt outside the window)"});
                    continue;
                }
                if (!std::regex_search(text, match, quoted)) {
                    continue;
                }
                const std::string target = topFolder(match[1].str());
                const auto found = layers().find(target);
                if (found == layers().end() || target == folder) {
                    continue; // same folder, or a generated or local header
                }
                if (found->second > rank) {
                    findings.push_back({file, number, text + "   (points up)"});
                } else if (found->second == rank) {
                    findings.push_back({file, number, text + "   (points sideways)"});
                }
            }
        }
    }
    return findings;
}

TEST(IncludeLayers, EveryIncludePointsDown) {
    const std::vector<Finding> findings = badIncludes();
    for (const Finding& f : findings) {
        ADD_FAILURE() << f.file << ":" << f.line << ": " << f.text;
    }
    EXPECT_TRUE(findings.empty());
}

TEST(IncludeLayers, TheTreeHasEveryRankedFolder) {
    // A renamed folder would silently drop out of the check above.
    for (const char* folder : {"platform", "infra", "array", "engine", "device", "audio", "storage",
                               "video", "app", "ui", "tools", "desktop"}) {
        EXPECT_TRUE(fs::is_directory(fs::path(SONAVIREX_SOURCE_DIR) / folder)) << folder;
    }
}

} // namespace
