#pragma once

// The command line of sonavirex-cli: one strict parser for the tool and every
// verb. Each verb adds its options (option_forms.h holds the shared forms) to
// the subcommand addVerb() returns; parse() then reads the whole command line
// at once. A misspelt option, a malformed or out-of-range number, a missing
// value or an impossible combination is refused with one line naming the
// option; nothing is silently ignored.

#include <memory>
#include <optional>
#include <string>

namespace CLI {
class App;
}

namespace sonavirex::cli {

// Exit codes of the tool.
inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

class CommandLine {
public:
    // The tool with --help and --version.
    CommandLine();
    ~CommandLine();
    CommandLine(const CommandLine&) = delete;
    CommandLine& operator=(const CommandLine&) = delete;

    // A verb; its options go on the returned subcommand.
    CLI::App& addVerb(const std::string& name, const std::string& summary);

    // nullopt: a verb was chosen and its options are set; run it. Otherwise
    // the exit code: kExitDone after --help (the tool's or the verb's) or
    // --version, printed on stdout; kExitUsage after a usage error, printed as
    // one line "sonavirex-cli[ VERB]: MESSAGE" on stderr.
    std::optional<int> parse(int argc, const char* const* argv);

    // The verb parse() chose ("" before or without one).
    std::string chosenVerb() const;

private:
    std::string describe(const std::exception& error) const;

    std::unique_ptr<CLI::App> tool_;
};

} // namespace sonavirex::cli
