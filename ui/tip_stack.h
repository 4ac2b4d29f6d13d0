#pragma once

// The notification tips that are showing: at most one per slot (a newer tip
// replaces the older one of its slot and takes its place), each until its
// display time has passed. A tip that arrives while others show is stacked
// below them, in the lowest free row. Qt-free; times are clock ticks.

#include "app/session/session_ports.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sonavirex::ui {

struct TipEntry {
    app::TipSlot slot = app::TipSlot::Session;
    app::TipIcon icon = app::TipIcon::Information;
    std::string text;
    int64_t hide_at = 0; // ticks
    int row = 0;         // 0: centred on the window; each row lies lower
};

class TipStack {
public:
    void show(app::TipSlot slot, app::TipIcon icon, const std::string& text, int display_ms,
              int64_t now);
    // Removes the tips whose time is up; true when any went.
    bool expire(int64_t now);
    const std::vector<TipEntry>& entries() const { return entries_; }

private:
    int lowestFreeRow() const;

    std::vector<TipEntry> entries_;
};

} // namespace sonavirex::ui
