/*
 * Checks how launch arguments are read: the open=... form that names one file, and the full list,
 * where bare paths are collected and resolved against a base folder and options are sorted into
 * known and unknown.
 */
#include "infra/startup/command_line.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace sonavirex {
namespace {

TEST(CommandLine, OpenArgumentsAsTheShellAndFileManagersPassThem) {
    struct Case {
        const char* argument;
        std::optional<std::string> path;
    };
    // The prefix matches in any case. A quoted value ends at its closing quote and an unquoted one
    // runs to the end. A \x01 byte comes back as an apostrophe, and a lone quote gives an empty
    // path rather than none.
    const Case cases[] = {
        {"open=\"/p/a b.SXProj\"", "/p/a b.SXProj"},
        {"OPEN=\"/p/x.SXProj\" trailing", "/p/x.SXProj"},
        {"Open=/p/unquoted.Sonavirex", "/p/unquoted.Sonavirex"},
        {"open=\"/p/it\x01s.SXProj\"", "/p/it's.SXProj"},
        {"open=\"", ""},
        {"opened=/p", std::nullopt},
        {"/p/bare.SXProj", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(openArgumentPath(c.argument), c.path) << c.argument;
    }
}

TEST(CommandLine, CollectsEveryPathInOrderMadeAbsolute) {
    const CommandLine line =
        parseCommandLine({"open=\"/abs/one.SXProj\"", "two.Sonavirex", "--run-for=15",
                          "sub/three.SXProj", "--verbose", "open=", "", "--run-for=-1"},
                         "/home/u");
    // Relative paths are joined to /home/u, while the empty argument and the empty open= add
    // nothing.
    EXPECT_EQ(line.paths, (std::vector<std::string>{"/abs/one.SXProj", "/home/u/two.Sonavirex",
                                                    "/home/u/sub/three.SXProj"}));
    EXPECT_EQ(line.run_for_s, 15);
    // A negative --run-for is listed as unknown instead of being taken.
    EXPECT_EQ(line.unknown_options, (std::vector<std::string>{"--verbose", "--run-for=-1"}));
    EXPECT_FALSE(parseCommandLine({}, "/").run_for_s.has_value());
}

} // namespace
} // namespace sonavirex
