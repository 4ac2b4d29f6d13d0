#include "app/live/project_sources.h"

#include "infra/ini/ini_file.h"
#include "infra/log/diagnostic_log.h"

namespace sonavirex::app {

bool writeProjectSources(const std::string& project_file, const std::string& label,
                         bool simulated) {
    const bool written = editIniFile(project_file, [&](IniDocument& document) {
        return document.set(kSourcesSection, kSourcesKey, label) &&
               document.set(kSourcesSection, kSimulatedKey, simulated ? "1" : "0");
    });
    if (!written) {
        log("Project sources not written to %s\n", project_file.c_str());
    }
    return written;
}

std::optional<std::string> readProjectSources(const std::string& project_file) {
    return readIniFile(project_file).document.find(kSourcesSection, kSourcesKey);
}

} // namespace sonavirex::app
