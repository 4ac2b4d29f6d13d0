// Installing the udev rule through pkexec: what each answer of pkexec means
// (a stand-in pkexec plays each, a real process each time), and the rule
// really lands where the headless tool's --install writes it.
#include "app/live/udev_rule.h"
#include "app/live/udev_rule_install.h"
#include "support/temp_folder.h"

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

#include <gtest/gtest.h>

namespace sonavirex::app {
namespace {

std::string script(const test::TempFolder& folder, const std::string& name,
                   const std::string& body) {
    const std::string path = folder.file(name);
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    ::chmod(path.c_str(), 0755);
    return path;
}

TEST(UdevRuleInstall, EachAnswerOfPkexecAndTheTipItGives) {
    test::TempFolder folder;
    // The headless tool as pkexec would run it: writes the rule under --root.
    const std::string cli = script(folder, "cli",
                                   "[ \"$1 $2\" = \"udev-rule --install\" ] || exit 9\n"
                                   "mkdir -p \"$4/etc/udev/rules.d\" && echo rule > \"$4" +
                                       std::string("/etc/udev/rules.d/") + kUdevRuleName + "\"");
    struct Case {
        const char* name;
        std::string pkexec;
        UdevInstallOutcome::Kind kind;
        bool rule_written;
        const char* tip;
    };
    const Case cases[] = {
        {"consent given", script(folder, "pk-ok", "exec \"$@\""),
         UdevInstallOutcome::Kind::Installed, true, "installed successfully"},
        {"dialog dismissed", script(folder, "pk-126", "exit 126"),
         UdevInstallOutcome::Kind::Refused, false, "failed to install"},
        {"not authorised", script(folder, "pk-127", "exit 127"), UdevInstallOutcome::Kind::Refused,
         false, "failed to install"},
        {"install failed", script(folder, "pk-fail", "exit 1"), UdevInstallOutcome::Kind::Failed,
         false, "failed to install"},
        {"no pkexec", folder.file("missing/pkexec"), UdevInstallOutcome::Kind::NoPkexec, false,
         "failed to install"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string root = folder.file(std::string("root-") + c.name);
        UdevInstallRequest request;
        request.pkexec = c.pkexec;
        request.cli = cli;
        request.extra_arguments = {"--root", root};
        const UdevInstallOutcome outcome = installUdevRule(request);
        EXPECT_EQ(outcome.kind, c.kind) << outcome.detail;
        EXPECT_EQ(std::filesystem::exists(udevRulePath(root)), c.rule_written);
        EXPECT_NE(udevInstallTip(outcome).find(c.tip), std::string::npos);
    }
    // By hand: the rule itself, where it goes, and the command.
    const std::string manual = udevManualInstallText("/opt/sx/sonavirex-cli");
    EXPECT_NE(manual.find(udevRuleText()), std::string::npos);
    EXPECT_NE(manual.find(udevRulePath()), std::string::npos);
    EXPECT_NE(manual.find("/opt/sx/sonavirex-cli udev-rule --install"), std::string::npos);
}

} // namespace
} // namespace sonavirex::app
