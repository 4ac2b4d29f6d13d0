/*
 * Runs the headless tool's install command under pkexec as a child process and turns how it ended
 * into an outcome. siblingCliPath() finds the tool beside the running executable, or in a build
 * tree. installUdevRule() spawns the child, polls waitpid until the child ends or the limit
 * passes, and sorts the result by exit code. udevInstallTip() and udevManualInstallText() give the
 * texts for the user.
 */
#include "app/live/udev_rule_install.h"

#include "app/live/udev_rule.h"
#include "infra/log/diagnostic_log.h"
#include "platform/bounded_wait.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace sonavirex::app {
namespace {

// pkexec's own exit codes: the user dismissed the dialog or was not allowed.
constexpr int kPkexecDismissed = 126;
constexpr int kPkexecNotAuthorised = 127;

} // namespace

std::string siblingCliPath() {
    std::error_code ec;
    // If /proc/self/exe cannot be read, both local checks are skipped and the bare name is left to
    // the PATH search.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const std::filesystem::path sibling = self.parent_path() / "sonavirex-cli";
        if (::access(sibling.c_str(), X_OK) == 0) {
            return sibling.string();
        }
        // A build tree keeps the tool in tools/cli/.
        const std::filesystem::path built =
            self.parent_path().parent_path() / "tools" / "cli" / "sonavirex-cli";
        if (::access(built.c_str(), X_OK) == 0) {
            return built.string();
        }
    }
    return "sonavirex-cli";
}

UdevInstallOutcome installUdevRule(const UdevInstallRequest& request) {
    UdevInstallOutcome outcome;
    const std::string cli = request.cli.empty() ? siblingCliPath() : request.cli;
    std::vector<std::string> words = {request.pkexec, cli, "udev-rule", "--install"};
    words.insert(words.end(), request.extra_arguments.begin(), request.extra_arguments.end());
    std::vector<char*> argv;
    // argv points into words, so words must stay alive and unchanged until the spawn returns.
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    pid_t child = -1;
    // posix_spawnp looks the pkexec name up on PATH and returns an error number instead of setting
    // errno.
    const int spawned = ::posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ);
    if (spawned != 0) {
        outcome.kind = UdevInstallOutcome::Kind::NoPkexec;
        outcome.detail = request.pkexec + ": " + std::strerror(spawned);
        log("udev rule: %s cannot be started: %s\n", request.pkexec.c_str(),
            std::strerror(spawned));
        return outcome;
    }
    int status = 0;
    bool ended = false;
    // Checks every 50 ms up to request.limit. The wait also ends when waitpid fails with anything
    // other than EINTR.
    platform::pollUntil(
        [&] {
            const pid_t done = ::waitpid(child, &status, WNOHANG);
            ended = done == child || (done < 0 && errno != EINTR);
            return ended;
        },
        request.limit, std::chrono::milliseconds(50));
    if (!ended) {
        ::kill(child, SIGTERM);
        platform::pollUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; },
                            std::chrono::seconds(2), std::chrono::milliseconds(20));
        outcome.detail = "no answer to the consent dialog";
        log("udev rule: %s\n", outcome.detail.c_str());
        return outcome;
    }
    // A child that ended by a signal gives -1, which is treated as a failure.
    outcome.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (outcome.exit_code == 0) {
        outcome.kind = UdevInstallOutcome::Kind::Installed;
    } else if (outcome.exit_code == kPkexecDismissed || outcome.exit_code == kPkexecNotAuthorised) {
        outcome.kind = UdevInstallOutcome::Kind::Refused;
        outcome.detail = "the administrator's consent was not given";
    } else {
        outcome.detail = "the installation ended with " + std::to_string(outcome.exit_code);
    }
    log("udev rule: install %s (%d)\n",
        outcome.kind == UdevInstallOutcome::Kind::Installed ? "OK" : "FAIL", outcome.exit_code);
    return outcome;
}

std::string udevInstallTip(const UdevInstallOutcome& outcome) {
    // Only Installed gets the success tip; NoPkexec, Refused and Failed share the failure tip.
    if (outcome.kind == UdevInstallOutcome::Kind::Installed) {
        return " Sonavirex device drivers were installed successfully! \r\n\r\n Please, "
               "connect/reconnect the Sonavirex acoustic camera's USB cable\r\n to the usb port of "
               "the computer to start working with it!\r\n \r\n If you don't have an acoustic "
               "camera you can use this program to play Sonavirexs' records! ";
    }
    // The Linux form of "Run as Administrator": the rule installed by root.
    return " Sonavirex device drivers failed to install! \r\n Please, install the udev rule as "
           "administrator (see the console for the rule and the command)!";
}

std::string udevManualInstallText(const std::string& cli) {
    // Uses the system path (empty root) and sudo, for the user to run by hand.
    return "The udev rule " + udevRulePath() + ":\n" + udevRuleText() +
           "Install it with:\n  sudo " + cli + " udev-rule --install\n";
}

} // namespace sonavirex::app
