// "Install USB drivers" in the window (offscreen): the udev rule through a
// stand-in pkexec on the installer's worker; the outcome comes back as the
// tip, and a refusal leaves the rule and the command in the console.
#include "platform/no_wait_thread.h"
#include "support/temp_folder.h"
#include "ui/console_view.h"
#include "ui/notification_tips.h"
#include "window_test_support.h"

#include <QAction>
#include <fstream>
#include <sys/stat.h>

#include <gtest/gtest.h>

namespace sonavirex::ui {
namespace {

using test::application;
using test::waitFor;

// True when any tip now on screen contains the fragment.
bool tipContains(const TFormHalcyra& window, const std::string& part) {
    for (const TipEntry& entry : window.tips().stack().entries()) {
        if (entry.text.find(part) != std::string::npos) {
            return true;
        }
    }
    return false;
}

TEST(UsbDrivers, MenuInstallsTheRuleOrSaysHowToDoItByHand) {
    application();
    sonavirex::test::TempFolder folder;
    // Writes an executable shell script into the temporary folder and returns its path; mode 0755
    // lets it be run directly.
    const auto script = [&](const char* name, const std::string& body) {
        const std::string path = folder.file(name);
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        ::chmod(path.c_str(), 0755);
        return path;
    };
    // The command line tool always exits 0, so the outcome depends only on the pkexec script.
    const std::string cli = script("cli", "exit 0");
    struct Case {
        const char* name;
        std::string pkexec;
        const char* tip;
        bool console_has_command;
    };
    // "pk-ok" runs the command it is given, "pk-no" exits with 126, and the third path lies in a
    // folder that is never created.
    const Case cases[] = {
        {"consent given", script("pk-ok", "exec \"$@\""), "installed successfully", false},
        {"dialog dismissed", script("pk-no", "exit 126"), "failed to install", true},
        {"no pkexec", folder.file("none/pkexec"), "failed to install", true},
    };
    // Counted before the window exists, so any blocking wait caused by the installs shows up at
    // the end.
    const uint64_t waits_before = platform::noWaitViolations();
    TFormHalcyra window(test::knownSourceOptions());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* action = window.findChild<QAction*>("ActionInstallUsbDrivers");
    ASSERT_NE(action, nullptr);
    int shown = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app::UdevInstallRequest request;
        request.pkexec = c.pkexec;
        request.cli = cli;
        window.setUdevInstallRequest(request);
        action->trigger();
        // Each trigger must bring exactly one more shown outcome before the tip and the console
        // are checked.
        ASSERT_TRUE(waitFor([&] { return window.udevInstallsShown() == shown + 1; }));
        ++shown;
        EXPECT_TRUE(tipContains(window, c.tip));
        const std::string console(window.console().buffer().text().text());
        // The exact install command appears in the console only in the cases that fail.
        EXPECT_EQ(console.find(cli + " udev-rule --install") != std::string::npos,
                  c.console_has_command);
    }
    window.close();
    // Running the installs and closing the window must add no no-wait violations.
    EXPECT_EQ(platform::noWaitViolations(), waits_before);
}

} // namespace
} // namespace sonavirex::ui
