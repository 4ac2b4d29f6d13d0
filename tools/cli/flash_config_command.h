#pragma once

// "sonavirex-cli flash-config": reads a ".SXFlashConfig" file (the array's
// 4096-byte configuration record) and prints what it holds, or writes one
// for a built-in array model (--export).

#include <string>

namespace CLI {
class App;
}

namespace sonavirex::cli {

class CommandLine;

struct FlashConfigOptions {
    std::string file; // to show
    std::string export_to;
    int mics = 64;
    int serial = 1;
    std::string meteo = "MS5607+HDC2080";
};

CLI::App& addFlashConfigVerb(CommandLine& line, FlashConfigOptions& options);
// 0 shown or written; 1 the file is no usable record or cannot be written.
int runFlashConfigCommand(const FlashConfigOptions& options);

} // namespace sonavirex::cli
