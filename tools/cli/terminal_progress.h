#pragma once

// A progress bar on stderr, drawn only when stderr is a terminal (a log file
// or a pipe gets nothing) and redrawn only when its text changes, so a fast
// loop may call show() as often as it likes.

#include <cstdio>
#include <string>

namespace sonavirex::cli {

class TerminalProgress {
public:
    // enabled false: never draws (stderr is no terminal, or tests).
    explicit TerminalProgress(bool enabled);
    ~TerminalProgress();

    static bool stderrIsTerminal();

    // done of total seconds.
    void show(double done_s, double total_s);
    // Clears the bar's line.
    void finish();

    // The bar's text for done of total: "[#####.....]  50%  1.0 / 2.0 s".
    static std::string text(double done_s, double total_s);

private:
    bool enabled_;
    bool drawn_ = false;
    std::string last_;
};

} // namespace sonavirex::cli
