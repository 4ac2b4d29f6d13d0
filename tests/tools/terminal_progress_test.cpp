// The analysis progress bar's text, at the ends and in between, and for
// values a run cannot produce (no length, past the end, not a number).

#include "tools/cli/terminal_progress.h"

#include <cmath>

#include <gtest/gtest.h>

namespace sonavirex::cli {
namespace {

TEST(TerminalProgress, TextAtEveryStage) {
    const std::pair<std::pair<double, double>, const char*> cases[] = {
        {{0.0, 10.0}, "[..............................]   0%  0.0 / 10.0 s"},
        {{5.0, 10.0}, "[###############...............]  50%  5.0 / 10.0 s"},
        {{10.0, 10.0}, "[##############################] 100%  10.0 / 10.0 s"},
        {{12.0, 10.0}, "[##############################] 100%  10.0 / 10.0 s"},
        {{1.0, 0.0}, "[..............................]   0%  0.0 / 0.0 s"},
        {{NAN, 10.0}, "[..............................]   0%  0.0 / 10.0 s"},
    };
    for (const auto& [at, expected] : cases) {
        EXPECT_EQ(TerminalProgress::text(at.first, at.second), expected)
            << at.first << " of " << at.second;
    }
}

} // namespace
} // namespace sonavirex::cli
