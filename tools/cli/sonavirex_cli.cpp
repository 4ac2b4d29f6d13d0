// sonavirex-cli: the headless tool. The first argument names the
// subcommand; each subcommand parses the rest.

#include "tools/cli/live_command.h"
#include "tools/cli/scene_command.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Subcommand {
    const char* name;
    const char* summary;
    int (*run)(const std::vector<std::string>& args);
};

const Subcommand kSubcommands[] = {
    {"scene", "synthesise point sources, run the engine, write the map as PNG",
     &sonavirex::cli::runSceneCommand},
    {"live", "run the acoustic camera in real time without a window: snapshots and peaks",
     &sonavirex::cli::runLiveCommand},
};

void printUsage(FILE* out) {
    std::fputs("usage: sonavirex-cli <command> [options]\ncommands:\n", out);
    for (const Subcommand& s : kSubcommands) {
        std::fprintf(out, "  %-8s %s\n", s.name, s.summary);
    }
    std::fputs("sonavirex-cli <command> --help shows a command's options\n", out);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        printUsage(argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    for (const Subcommand& s : kSubcommands) {
        if (std::strcmp(argv[1], s.name) == 0) {
            return s.run(std::vector<std::string>(argv + 2, argv + argc));
        }
    }
    std::fprintf(stderr, "sonavirex-cli: unknown command '%s'\n", argv[1]);
    printUsage(stderr);
    return 2;
}
