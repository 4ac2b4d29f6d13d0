/*
 * Checks that one running copy per mutex value serves later starts. acquire names a socket in a
 * runtime folder from the value and reports First, AnotherRuns or Unchecked. The first holder
 * queues the paths and restore requests that later starts hand over. Messages are classified
 * strictly, bad clients are dropped without stopping the server, and another user's client is
 * refused. takePaths and takeRestore drain what the server has queued, so the tests poll them.
 */
#include "infra/startup/hand_over.h"
#include "infra/startup/single_instance.h"
#include "support/temp_folder.h"

#include <chrono>
#include <poll.h>
#include <string>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace sonavirex {
namespace {

using namespace std::chrono_literals;

TEST(SingleInstance, NamesFollowTheMutexValue) {
    // Slash, space and dot become underscores while brackets stay, and only the exact word null,
    // in any case, switches the check off.
    EXPECT_EQ(instanceName("1A2B3C"), "Sonavirex_1A2B3C");
    EXPECT_EQ(instanceName("a/b c.d[e]"), "Sonavirex_a_b_c_d[e]");
    EXPECT_TRUE(instanceCheckDisabled("null"));
    EXPECT_TRUE(instanceCheckDisabled("NULL"));
    EXPECT_FALSE(instanceCheckDisabled("NULL2"));
}

// Waits (bounded) until the queue holds count paths.
std::vector<std::string> waitForPaths(HandOverQueue& queue, size_t count) {
    std::vector<std::string> paths;
    // At most 200 rounds of 10 ms, about two seconds, after which whatever arrived is returned for
    // the caller to compare.
    for (int i = 0; i < 200 && paths.size() < count; ++i) {
        for (std::string& path : queue.takePaths()) {
            paths.push_back(std::move(path));
        }
        std::this_thread::sleep_for(10ms);
    }
    return paths;
}

TEST(SingleInstance, TheSecondHolderSeesTheFirstAndHandsOver) {
    test::TempFolder runtime;
    SingleInstance first;
    ASSERT_EQ(first.acquire(runtime.path(), "ABC"), InstanceStatus::First);
    SingleInstance other_installation;
    // A different mutex value in the same runtime folder does not collide with the first.
    EXPECT_EQ(other_installation.acquire(runtime.path(), "DEF"), InstanceStatus::First);

    SingleInstance second;
    ASSERT_EQ(second.acquire(runtime.path(), "ABC"), InstanceStatus::AnotherRuns);
    EXPECT_EQ(second.socketPath(), first.socketPath());
    EXPECT_TRUE(
        handOverToRunningInstance(second.socketPath(), {"/p/one.SXProj", "/p/two.SXProj"}, 3s));
    EXPECT_EQ(waitForPaths(first.queue(), 2),
              (std::vector<std::string>{"/p/one.SXProj", "/p/two.SXProj"}));
    // After the hand-over the first holder has one pending restore, which the first take consumes.
    EXPECT_TRUE(first.queue().takeRestore());
    EXPECT_FALSE(first.queue().takeRestore());
    // The other value's queue stays empty, so each socket serves only its own value.
    EXPECT_TRUE(other_installation.queue().takePaths().empty());

    // Once the first lets go, the next start is the first again.
    first.release();
    // The same object that was turned away can acquire again.
    EXPECT_EQ(second.acquire(runtime.path(), "ABC"), InstanceStatus::First);
}

TEST(SingleInstance, NullSwitchesTheCheckOff) {
    test::TempFolder runtime;
    SingleInstance a;
    SingleInstance b;
    EXPECT_EQ(a.acquire(runtime.path(), "Null"), InstanceStatus::Unchecked);
    EXPECT_EQ(b.acquire(runtime.path(), "Null"), InstanceStatus::Unchecked);
}

TEST(SingleInstance, AMissingRuntimeFolderRunsUnchecked) {
    test::TempFolder folder;
    test::writeFileText(folder.file("file"), "x");
    SingleInstance instance;
    // The runtime folder would lie under a regular file and cannot exist, so the check is skipped
    // rather than failing the start.
    EXPECT_EQ(instance.acquire(folder.file("file/runtime"), "ABC"), InstanceStatus::Unchecked);
}

TEST(SingleInstance, NothingListeningMeansTheHandOverFailsInTime) {
    test::TempFolder runtime;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(handOverToRunningInstance(runtime.file("none.socket"), {"/p/a"}, 200ms));
    // The limit is far above 200 ms so that a slow machine does not fail the test; it only catches
    // a hang.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 60s); // bounded, not timed
}

TEST(SingleInstance, BadMessagesAreIgnoredAndTheServerGoesOn) {
    test::TempFolder runtime;
    SingleInstance first;
    ASSERT_EQ(first.acquire(runtime.path(), "ABC"), InstanceStatus::First);
    {
        // A raw client on SEQPACKET, which keeps each send as one message, so the server sees a
        // relative open and then a 70000-byte message.
        const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", first.socketPath().c_str());
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        const std::string relative = "open\nrelative/path";
        const std::string garbage(70000, 'x');
        ::send(fd, relative.data(), relative.size(), MSG_NOSIGNAL);
        ::send(fd, garbage.data(), garbage.size(), MSG_NOSIGNAL);
        ::close(fd); // leaves without "done"
    }
    // The server still accepts the next client, and only the absolute path is queued, so the
    // relative one was dropped.
    EXPECT_TRUE(handOverToRunningInstance(first.socketPath(), {"/p/ok.SXProj"}, 3s));
    EXPECT_EQ(waitForPaths(first.queue(), 1), (std::vector<std::string>{"/p/ok.SXProj"}));
}

TEST(HandOverMessages, OnlyExactRequestsAndAbsolutePathsAreTaken) {
    struct Case {
        std::string message;
        HandOverRequest request;
        std::string path;
    };
    // Only exact texts count, and open needs a newline and a non-empty absolute path. The explicit
    // length keeps the bytes after the embedded NUL, so a path hiding one is rejected.
    const std::vector<Case> cases = {
        {"done", HandOverRequest::Done, ""},
        {"restore", HandOverRequest::Restore, ""},
        {"open\n/home/u/a.SXProj", HandOverRequest::Open, "/home/u/a.SXProj"},
        {"open\n/", HandOverRequest::Open, "/"},
        {"open\n", HandOverRequest::NotAbsolute, ""},
        {"open\nrelative/a.SXProj", HandOverRequest::NotAbsolute, ""},
        {std::string("open\n/a\0/etc/passwd", 20), HandOverRequest::NotAbsolute, ""},
        {"done\n", HandOverRequest::Unexpected, ""},
        {"Done", HandOverRequest::Unexpected, ""},
        {"restore ", HandOverRequest::Unexpected, ""},
        {"open /a", HandOverRequest::Unexpected, ""},
        {"", HandOverRequest::Unexpected, ""},
    };
    for (const Case& c : cases) {
        // Starting from "stale" shows that the path is always overwritten, and cleared to empty
        // for every result but Open.
        std::string path = "stale";
        EXPECT_EQ(classifyHandOverMessage(c.message, path), c.request) << c.message;
        EXPECT_EQ(path, c.path) << c.message;
    }
}

// The folder and socket are opened to everyone here, so only the peer check
// stands between another user and the queue. Needs root to become that user.
TEST(SingleInstance, AnotherUsersHandOverIsRefused) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to connect as another user";
    }
    test::TempFolder runtime;
    SingleInstance first;
    ASSERT_EQ(first.acquire(runtime.path(), "ABC"), InstanceStatus::First);
    ASSERT_EQ(::chmod(runtime.path().c_str(), 0777), 0);
    ASSERT_EQ(::chmod(first.socketPath().c_str(), 0777), 0);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The peer's credentials are its effective user; file access (the
        // folders above the socket) stays root's, so only the peer check can
        // refuse. 2: could not act as the other user or reach the socket.
        if (::setegid(65534) != 0 || ::seteuid(65534) != 0) {
            ::_exit(2);
        }
        ::setfsuid(0);
        ::setfsgid(0);
        const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", first.socketPath().c_str());
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::_exit(2);
        }
        const std::string open = "open\n/elsewhere/planted.SXProj";
        ::send(fd, open.data(), open.size(), MSG_NOSIGNAL);
        ::send(fd, "done", 4, MSG_NOSIGNAL);
        // Poll up to 3000 ms for a reply. A closed connection makes recv return 0, so a refusal
        // shows as silence or a close, and the child exits 0.
        pollfd ready{fd, POLLIN, 0};
        char answer[32] = {};
        const bool answered =
            ::poll(&ready, 1, 3000) > 0 && ::recv(fd, answer, sizeof answer, 0) > 0;
        ::_exit(answered ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // Exit 2 means the child never managed to act as the other user, which also fails here.
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the other user's hand-over was answered";

    // The server still serves its own user, and the queue holds only this path, so the planted one
    // never got in.
    EXPECT_TRUE(handOverToRunningInstance(first.socketPath(), {"/p/mine.SXProj"}, 3s));
    EXPECT_EQ(waitForPaths(first.queue(), 1), (std::vector<std::string>{"/p/mine.SXProj"}));
}

} // namespace
} // namespace sonavirex
