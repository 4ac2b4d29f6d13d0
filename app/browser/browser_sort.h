#pragma once

// The project list's order: by name (the locale's string comparison), by
// recording time or by size, ties by name; folders before files in
// ascending order, and descending the exact reverse.

#include "app/browser/browser_entry.h"

#include <vector>

namespace sonavirex::app {

// Sorts entries; a sort kind other than Date and Size sorts by name.
// Returns the kind used (what the "SortType" setting becomes).
BrowserSort sortEntries(std::vector<BrowserEntry>& entries, int sort_type, BrowserOrder order);

} // namespace sonavirex::app
