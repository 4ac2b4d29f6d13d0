#pragma once

// Opening a project from the window (File -> Open, the recent list, the
// command line and the paths handed over by later starts): one path in, the
// project open or a tip that names the file and the reason, and the recent
// list kept most recent first. A project that cannot be opened leaves the
// project open before (if any) as it was. Reading the settings file and the
// record's header (prepare) may run on any thread, so the window's thread
// does not read files; the rest (adopt, the list) is the owner's thread only.

#include "app/playback/opened_project.h"

#include <memory>
#include <string>
#include <vector>

namespace sonavirex::app {

inline constexpr const char* kProjectFileFilter = "Sonavirex projects (*.SXProj *.Sonavirex)";
// As many as the settings file keeps.
inline constexpr size_t kRecentProjects = 32;

struct OpeningResult {
    bool opened = false;
    std::string tip; // what the window shows either way
};

// A project read from its files, not yet the open one.
struct PreparedProject {
    std::string path;
    std::unique_ptr<OpenedProject> project; // null when it cannot be opened
    std::string reason;                     // why not
};

class ProjectOpening {
public:
    // Any thread: reads the project's files.
    static PreparedProject prepare(const std::string& path);
    // Owner thread: the prepared project becomes the open one (and is
    // remembered), or the tip says why it cannot.
    OpeningResult adopt(PreparedProject prepared);
    // Both at once, on the owner's thread.
    OpeningResult open(const std::string& path) { return adopt(prepare(path)); }
    void close();

    // The project open now (null when none).
    const OpenedProject* current() const { return current_.get(); }
    OpenedProject* current() { return current_.get(); }

    const std::vector<std::string>& recent() const { return recent_; }
    // The list as stored (most recent first; duplicates and empties dropped,
    // at most kRecentProjects).
    void setRecent(std::vector<std::string> paths);

private:
    void remember(const std::string& path);

    std::unique_ptr<OpenedProject> current_;
    std::vector<std::string> recent_;
};

} // namespace sonavirex::app
