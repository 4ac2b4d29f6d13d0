#pragma once

#include <string>

namespace sonavirex::test {

// A fresh folder below the test process's own root, removed with its contents
// at the end of the test.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Reads a whole file; empty when it cannot be read.
std::string readFileText(const std::string& path);

// Writes a whole file (plain, for preparing fixtures).
void writeFileText(const std::string& path, const std::string& text);

} // namespace sonavirex::test
