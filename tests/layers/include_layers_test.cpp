// Every include of the project's own headers points down the layers, never
// up and never sideways between subsystems, and only the window's folders see
// Qt. The ranks come from the file tree: a file's layer is its top folder.
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// platform < infra < array < subsystems < app < ui, tools < desktop. Folders
// of the same rank never include one another. The CUDA kernel library
// stands alone: it includes nothing of the project.
const std::map<std::string, int>& layers() {
    static const std::map<std::string, int> table = {
        {"platform", 0}, {"infra", 1}, {"array", 2},   {"engine", 3},       {"gpu", 3},
        {"device", 3},   {"audio", 3}, {"storage", 3}, {"video", 3},        {"app", 4},
        {"ui", 5},       {"tools", 5}, {"desktop", 6}, {"cuda_kernels", 0},
    };
    return table;
}

// Folders whose code may include Qt headers.
const std::set<std::string>& qtFolders() {
    static const std::set<std::string> folders = {"ui", "desktop"};
    return folders;
}

// The header an #include line names, and whether it is named in quotes.
struct Include {
    std::string header;
    bool quoted = false;
};

std::optional<Include> includeOf(std::string_view line) {
    size_t at = line.find_first_not_of(" \t");
    if (at == std::string_view::npos || line[at] != '#') {
        return std::nullopt;
    }
    at = line.find_first_not_of(" \t", at + 1);
    if (at == std::string_view::npos || line.substr(at, 7) != "include") {
        return std::nullopt;
    }
    at = line.find_first_not_of(" \t", at + 7);
    if (at == std::string_view::npos || (line[at] != '"' && line[at] != '<')) {
        return std::nullopt;
    }
    const char close = line[at] == '"' ? '"' : '>';
    const size_t end = line.find(close, at + 1);
    if (end == std::string_view::npos) {
        return std::nullopt;
    }
    return Include{std::string(line.substr(at + 1, end - at - 1)), close == '"'};
}

// <QWidget>, <QtCore/qglobal.h> and the like.
bool isQtHeader(const std::string& header) {
    return header.starts_with("Qt") ||
           (header.size() > 1 && header[0] == 'Q' && header[1] >= 'A' && header[1] <= 'Z');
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
                const std::optional<Include> include = includeOf(text);
                if (!include) {
                    continue;
                }
                if (!include->quoted) {
                    if (isQtHeader(include->header) && !qtFolders().contains(folder)) {
                        findings.push_back({file, number, text + "   (Qt outside the window)"});
                    }
                    continue;
                }
                const std::string target = topFolder(include->header);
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

TEST(IncludeLayers, ReadsIncludeLinesAsTheCompilerDoes) {
    struct Case {
        const char* line;
        const char* header; // null: not an include
        bool quoted;
        bool qt;
    };
    for (const Case& c : {
             Case{"#include \"engine/core/acoustic_engine.h\"", "engine/core/acoustic_engine.h",
                  true, false},
             Case{"  #  include\t<QWidget>", "QWidget", false, true},
             Case{"#include <QtCore/qglobal.h>", "QtCore/qglobal.h", false, true},
             Case{"#include <queue>", "queue", false, false},
             Case{"// #include \"ui/form_halcyra.h\"", nullptr, false, false},
             Case{"#pragma once", nullptr, false, false},
             Case{"#include \"unterminated.h", nullptr, false, false},
         }) {
        SCOPED_TRACE(c.line);
        const std::optional<Include> include = includeOf(c.line);
        ASSERT_EQ(include.has_value(), c.header != nullptr);
        if (include) {
            EXPECT_EQ(include->header, c.header);
            EXPECT_EQ(include->quoted, c.quoted);
            EXPECT_EQ(isQtHeader(include->header), c.qt);
        }
    }
}

TEST(IncludeLayers, TheTreeHasEveryRankedFolder) {
    // A renamed folder would silently drop out of the check above.
    for (const char* folder : {"platform", "infra", "array", "engine", "device", "audio", "storage",
                               "video", "app", "ui", "tools", "desktop", "gpu", "cuda_kernels"}) {
        EXPECT_TRUE(fs::is_directory(fs::path(SONAVIREX_SOURCE_DIR) / folder)) << folder;
    }
}

} // namespace
