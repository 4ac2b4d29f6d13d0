// Process entry of the Sonavirex program. The window, the engine and the
// devices arrive with the session controller; for now the program starts its
// process environment, says so in the log and ends cleanly.
#include "infra/log/diagnostic_log.h"
#include "infra/memory/accounted_memory.h"
#include "platform/folders.h"
#include "platform/thread_priority.h"
#include "platform/tick_clock.h"
#include "sonavirex_version.h"

#include <cstdio>
#include <unistd.h>

int main() {
    using namespace sonavirex;
    const int64_t start_ticks = platform::steadyTicks();
    platform::setCurrentThreadName("sonavirex");
    DiagnosticLog& diagnostics = diagnosticLog();
    log("Start Sonavirex %s (pid %d)\r\n", SONAVIREX_VERSION, static_cast<int>(::getpid()));

    const platform::Folders folders = platform::processFolders();
    log("Folders: config '%s', data '%s', records '%s', exports '%s', cache '%s'\n",
        folders.config.c_str(), folders.data.c_str(), folders.records.c_str(),
        folders.exports.c_str(), folders.cache.c_str());
    platform::decidePriorities();

    std::printf("Sonavirex %s: process environment ready. The main window is not built yet.\n"
                "Diagnostic log: %s (run sonavirex-log to read it, or set "
                "SONAVIREX_LOG_STDERR=1).\n",
                SONAVIREX_VERSION, diagnostics.socketPath().c_str());

    const int64_t seconds = (platform::steadyTicks() - start_ticks) / platform::kTicksPerSecond;
    const MemoryStatistics memory = memoryStatistics();
    log("End Sonavirex\r\n");
    // No audio streams exist yet, so their fatal-error counters are zero.
    log("MEM.Allocated=%zu bytes, MEM.Count=%llu MEM.Objects=%zu Audio.FatalErrors=%i(%i)\r\n",
        memory.live_bytes, static_cast<unsigned long long>(memory.allocation_calls),
        memory.live_blocks, 0, 0);
    log("Duration %lld sec\r\n\r\n", static_cast<long long>(seconds));
    return 0;
}
