#pragma once

// "sonavirex-cli recover": what the program does with a record folder when
// it starts: a take left under the working names by a crash or a kill is
// moved to "Recovered<time>.*". With --verify-counter each recovered record
// is read back and checked against the emulated array's counter pattern.

#include <string>

namespace CLI {
class App;
}

namespace sonavirex::cli {

class CommandLine;

struct RecoverOptions {
    std::string records;
    bool verify_counter = false;
    bool allow_gaps = false; // with verify_counter: streams of zeros are counted
};

CLI::App& addRecoverVerb(CommandLine& line, RecoverOptions& options);
// 0 done (recovered or nothing to recover), 1 a recovered record failed its check.
int runRecoverCommand(const RecoverOptions& options);

} // namespace sonavirex::cli
