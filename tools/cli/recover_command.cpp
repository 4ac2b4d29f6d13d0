/*
 * Adds and runs the "recover" verb. The run checks that the folder exists, takes the local time
 * once, and hands both to storage::recoverWorkingFiles, which returns the paths it moved. Each
 * path is printed. With --verify-counter, each recovered ".SXA" record is read back through
 * checkCounterRecord, and --allow-gaps is passed on to that check.
 */
#include "tools/cli/recover_command.h"

#include "storage/session/working_files.h"
#include "tools/cli/command_line.h"
#include "tools/cli/counter_record_check.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <ctime>
#include <filesystem>

namespace sonavirex::cli {

CLI::App& addRecoverVerb(CommandLine& line, RecoverOptions& o) {
    CLI::App& verb = line.addVerb(
        "recover", "move a take left under the record folder's working names (by a crash or a "
                   "kill) to Recovered<time>.*, as the program does when it starts");
    verb.add_option("--records", o.records, "the record folder")->required()->type_name("DIR");
    verb.add_flag("--verify-counter", o.verify_counter,
                  "read each recovered record back and check the emulated array's counter "
                  "pattern: valid header, no sample lost or misplaced");
    verb.add_flag("--allow-gaps", o.allow_gaps,
                  "with --verify-counter: streams of zeros (audio the array lost while it "
                  "streamed, filled to keep the time) are counted instead of failing the check");
    return verb;
}

int runRecoverCommand(const RecoverOptions& options) {
    std::error_code ec;
    // The error_code overload makes a missing or unreadable path report as "no folder" instead of
    // throwing.
    if (!std::filesystem::is_directory(options.records, ec)) {
        std::fprintf(stderr, "sonavirex-cli recover: '%s' is no folder\n", options.records.c_str());
        return kExitFailed;
    }
    // The time is taken once, so every file recovered in this run is named with the same time.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    int exit_code = kExitDone;
    for (const std::string& path : storage::recoverWorkingFiles(options.records, local)) {
        std::printf("recovered %s\n", path.c_str());
        // Only files whose extension is exactly ".SXA" are checked; the path comparison is case
        // sensitive, and all other recovered files are only printed.
        if (!options.verify_counter || std::filesystem::path(path).extension() != ".SXA") {
            continue;
        }
        const CounterRecordCheck check = checkCounterRecord(path, options.allow_gaps);
        if (check.ok) {
            std::printf("counter pattern continuous: %llu frames",
                        static_cast<unsigned long long>(check.frames));
            if (options.allow_gaps) {
                std::printf(", %llu with a stream of zeros",
                            static_cast<unsigned long long>(check.gap_frames));
            }
            std::printf("\n");
        } else {
            std::printf("counter pattern broken: %s\n", check.problem.c_str());
            // A failed check sets the exit code, but the loop goes on, so the files after it are
            // still printed and checked.
            exit_code = kExitFailed;
        }
    }
    return exit_code;
}

} // namespace sonavirex::cli
