/*
 * Keeps the tips that are showing in a vector. show either refreshes the tip of the same slot in
 * place, keeping its row, or appends a new one in the lowest row no tip holds. expire drops the
 * tips whose hide time has come.
 */
#include "ui/tip_stack.h"

#include "platform/tick_clock.h"

#include <algorithm>

namespace sonavirex::ui {

int TipStack::lowestFreeRow() const {
    // With rows {0, 2} in use this returns 1. The loop always ends, because the entries can hold
    // no more than entries_.size() rows.
    for (int row = 0;; ++row) {
        if (std::none_of(entries_.begin(), entries_.end(),
                         [row](const TipEntry& e) { return e.row == row; })) {
            return row;
        }
    }
}

void TipStack::show(app::TipSlot slot, app::TipIcon icon, const std::string& text, int display_ms,
                    int64_t now) {
    // A negative display time counts as 0, so such a tip goes at the next expire.
    const int64_t hide_at = now + platform::ticksFromMs(std::max(display_ms, 0));
    for (TipEntry& entry : entries_) {
        if (entry.slot == slot) {
            entry.icon = icon;
            entry.text = text;
            entry.hide_at = hide_at;
            return;
        }
    }
    entries_.push_back({slot, icon, text, hide_at, lowestFreeRow()});
}

bool TipStack::expire(int64_t now) {
    const size_t before = entries_.size();
    std::erase_if(entries_, [now](const TipEntry& e) { return now >= e.hide_at; });
    return entries_.size() != before;
}

} // namespace sonavirex::ui
