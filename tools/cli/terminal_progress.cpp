/*
 * Draws a progress bar on stderr by overwriting one line with a carriage return. show() builds the
 * text with text() and writes it only when it differs from the last drawn text. finish()
 * overwrites that text with spaces. last_ and drawn_ are the state the two share, and the
 * destructor calls finish(), so a bar still drawn is cleared when the object goes.
 */
#include "tools/cli/terminal_progress.h"

#include <algorithm>
#include <cmath>
#include <unistd.h>

namespace sonavirex::cli {
namespace {

constexpr int kBarWidth = 30;

} // namespace

TerminalProgress::TerminalProgress(bool enabled) : enabled_(enabled) {}

TerminalProgress::~TerminalProgress() {
    finish();
}

bool TerminalProgress::stderrIsTerminal() {
    return isatty(STDERR_FILENO) == 1;
}

// The fraction is 0 when total is not positive or done is not finite, else done/total clamped to
// [0,1]; e.g. done 1.0 of total 3.0 gives 0.333, floor(0.333*30)=10 '#' and 20 '.', then " 33%
// 1.0 / 3.0 s".
std::string TerminalProgress::text(double done_s, double total_s) {
    const double fraction =
        total_s > 0.0 && std::isfinite(done_s) ? std::clamp(done_s / total_s, 0.0, 1.0) : 0.0;
    const int filled = int(std::floor(fraction * kBarWidth));
    std::string bar =
        "[" + std::string(size_t(filled), '#') + std::string(size_t(kBarWidth - filled), '.') + "]";
    char tail[64];
    std::snprintf(tail, sizeof tail, " %3d%%  %.1f / %.1f s", int(std::floor(fraction * 100.0)),
                  std::isfinite(done_s) ? std::clamp(done_s, 0.0, std::max(total_s, 0.0)) : 0.0,
                  std::max(total_s, 0.0));
    return bar + tail;
}

void TerminalProgress::show(double done_s, double total_s) {
    if (!enabled_) {
        return;
    }
    std::string now = text(done_s, total_s);
    if (now == last_) {
        return;
    }
    std::fprintf(stderr, "\r%s", now.c_str());
    std::fflush(stderr);
    last_ = std::move(now);
    drawn_ = true;
}

void TerminalProgress::finish() {
    if (enabled_ && drawn_) {
        // Spaces as long as the last text erase it, and the second carriage return leaves the
        // cursor at the start of the line for whatever stderr prints next.
        std::fprintf(stderr, "\r%s\r", std::string(last_.size(), ' ').c_str());
        std::fflush(stderr);
    }
    drawn_ = false;
    last_.clear();
}

} // namespace sonavirex::cli
