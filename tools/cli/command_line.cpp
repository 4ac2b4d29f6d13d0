/*
 * Wraps one CLI11 App for the tool, with each verb as a subcommand, and turns the parse outcome
 * into an exit code. parse prints help and version on stdout. It catches every other parse error,
 * which describe rewrites and which is printed on one line after the tool and verb names. describe
 * uses CLI11's exception types and the wording of their messages: the text before the first colon,
 * and " missing" or " received ".
 */
#include "tools/cli/command_line.h"

#include "sonavirex_version.h"

#include <CLI/CLI.hpp>
#include <cstdio>

namespace sonavirex::cli {
namespace {

constexpr const char* kTool = "sonavirex-cli";

// The text after "NAME: " of CLI11's "NAME: details" messages.
std::string optionOf(const std::string& message) {
    // "--frame: details" gives "--frame". Without a colon the result is empty, and the rewritten
    // message then starts with ": ".
    const size_t colon = message.find(':');
    return colon == std::string::npos ? std::string() : message.substr(0, colon);
}

bool looksLikeOption(const std::string& argument) {
    // A lone "-" counts as a value, not as an option.
    return argument.size() > 1 && argument[0] == '-';
}

// The first argument nobody took: an unknown option before a stray value.
std::string unexpected(const std::vector<std::string>& left) {
    // All leftovers are scanned for an option first: ["foo", "--bar"] gives "unknown option --bar"
    // rather than "unexpected argument 'foo'".
    for (const std::string& argument : left) {
        if (looksLikeOption(argument)) {
            return "unknown option " + argument;
        }
    }
    return left.empty() ? "unexpected argument" : "unexpected argument '" + left.front() + "'";
}

// Line breaks become spaces and trailing spaces are dropped, so the message stays on the one
// stderr line after the prefix.
std::string oneLine(std::string text) {
    for (char& c : text) {
        c = (c == '\n' || c == '\r') ? ' ' : c;
    }
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

} // namespace

CommandLine::CommandLine() : tool_(std::make_unique<CLI::App>()) {
    tool_->name(kTool);
    tool_->description("The acoustic camera without a window: one verb per job.");
    tool_->set_version_flag("--version", std::string(kTool) + " " + SONAVIREX_VERSION,
                            "print the version and exit");
    tool_->set_help_flag("-h,--help", "print this help and exit");
    // Exactly one verb is needed; with none CLI11 raises RequiredError, which describe handles
    // when no verb was chosen.
    tool_->require_subcommand(1);
    tool_->footer(std::string(kTool) + " VERB --help lists a verb's options.");
    tool_->get_formatter()->column_width(40);
}

CommandLine::~CommandLine() = default;

CLI::App& CommandLine::addVerb(const std::string& name, const std::string& summary) {
    CLI::App* verb = tool_->add_subcommand(name, summary);
    verb->set_help_flag("-h,--help", "print this help and exit");
    verb->footer("");
    return *verb;
}

std::string CommandLine::chosenVerb() const {
    const std::vector<CLI::App*> chosen = tool_->get_subcommands();
    return chosen.empty() ? std::string() : chosen.front()->get_name();
}

std::string CommandLine::describe(const std::exception& error) const {
    const std::string message = error.what();
    const std::vector<CLI::App*> chosen = tool_->get_subcommands();
    // Leftovers are taken from the chosen verb first and from the tool when the verb has none.
    if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
        std::vector<std::string> left =
            chosen.empty() ? tool_->remaining() : chosen.front()->remaining();
        if (left.empty()) {
            left = tool_->remaining();
        }
        return unexpected(left);
    }
    // The empty filter returns every verb, which makes the list in the message.
    if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr && chosen.empty()) {
        const std::vector<std::string> left = tool_->remaining();
        std::string verbs;
        for (const CLI::App* verb : tool_->get_subcommands(std::function<bool(CLI::App*)>{})) {
            verbs += (verbs.empty() ? "" : ", ") + verb->get_name();
        }
        if (left.empty()) {
            return "a verb is needed: " + verbs + " (--help lists them)";
        }
        return looksLikeOption(left.front())
                   ? "unknown option " + left.front()
                   : "unknown verb '" + left.front() + "' (the verbs are " + verbs + ")";
    }
    // Only the missing-value and repeated-value wordings are rewritten; other mismatches fall
    // through to CLI11's own message.
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
        const std::string option = optionOf(message);
        if (message.find(" missing") != std::string::npos) {
            return option + ": a value is missing";
        }
        if (message.find(" received ") != std::string::npos) {
            return option + ": given more than once";
        }
    }
    return message;
}

std::optional<int> CommandLine::parse(int argc, const char* const* argv) {
    try {
        // nullopt tells the caller to run the chosen verb.
        tool_->parse(argc, argv);
        return std::nullopt;
    } catch (const CLI::CallForHelp&) {
        std::fputs(tool_->help().c_str(), stdout);
        return kExitDone;
    } catch (const CLI::CallForVersion& version) {
        std::printf("%s\n", version.what());
        return kExitDone;
    } catch (const CLI::ParseError& error) {
        const std::string verb = chosenVerb();
        std::fprintf(stderr, "%s%s%s: %s\n", kTool, verb.empty() ? "" : " ", verb.c_str(),
                     oneLine(describe(error)).c_str());
        return kExitUsage;
    }
}

} // namespace sonavirex::cli
