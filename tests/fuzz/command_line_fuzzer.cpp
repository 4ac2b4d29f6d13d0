// The command line of sonavirex-cli on arbitrary arguments (the input split at
// NUL bytes): parsing must end with a verb chosen or an exit code, never a
// crash, and a refused command line must give the usage exit code. Nothing
// runs: only the parse. The ctest run closes stdout and stderr (-close_fd_mask=3)
// so usage texts do not flood the log.
//
// The option table is built once: building it for every input took nine
// tenths of the time. Each input starts from the state of a fresh process all
// the same: the option structs the table writes into are reset to their
// defaults, and the parser clears its previous parse before it reads.
#include "tools/cli/analyze_options.h"
#include "tools/cli/command_line.h"
#include "tools/cli/live_options.h"
#include "tools/cli/scene_options.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr size_t kMaxArguments = 24;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace sonavirex::cli;
    std::vector<std::string> arguments{"sonavirex-cli"};
    std::string current;
    for (size_t i = 0; i < size && arguments.size() < kMaxArguments; ++i) {
        if (data[i] == 0) {
            arguments.push_back(current);
            current.clear();
        } else {
            current.push_back(static_cast<char>(data[i]));
        }
    }
    if (!current.empty() && arguments.size() < kMaxArguments) {
        arguments.push_back(current);
    }
    std::vector<const char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(argument.c_str());
    }

    static SceneOptions scene;
    static LiveOptions live;
    static AnalyzeOptions analyze;
    static CommandLine line;
    [[maybe_unused]] static const bool built =
        (addSceneVerb(line, scene), addLiveVerb(line, live), addAnalyzeVerb(line, analyze), true);
    scene = SceneOptions{};
    live = LiveOptions{};
    analyze = AnalyzeOptions{};
    const std::optional<int> exit_code = line.parse(static_cast<int>(argv.size()), argv.data());
    if (exit_code && *exit_code != kExitDone && *exit_code != kExitUsage) {
        std::abort();
    }
    if (!exit_code && line.chosenVerb().empty()) {
        std::abort(); // nothing to run, yet no exit code
    }
    return 0;
}
