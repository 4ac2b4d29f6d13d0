/*
 * Orders the listed entries in place with one stable comparison. For descending order it reverses
 * the sorted vector, so descending also puts folders last and reverses ties.
 */
#include "app/browser/browser_sort.h"

#include <algorithm>
#include <cstring>

namespace sonavirex::app {

BrowserSort sortEntries(std::vector<BrowserEntry>& entries, int sort_type, BrowserOrder order) {
    const BrowserSort kind = sort_type == int(BrowserSort::Date)   ? BrowserSort::Date
                             : sort_type == int(BrowserSort::Size) ? BrowserSort::Size
                                                                   : BrowserSort::Name;
    const auto ascending = [kind](const BrowserEntry& a, const BrowserEntry& b) {
        if (a.directory != b.directory) {
            return a.directory;
        }
        // Date and Size compare their key first. Equal keys, and the Name kind, fall through to
        // the locale's name order through strcoll.
        if (kind == BrowserSort::Date && a.time != b.time) {
            return a.time < b.time;
        }
        if (kind == BrowserSort::Size && a.size != b.size) {
            return a.size < b.size;
        }
        return std::strcoll(a.name.c_str(), b.name.c_str()) < 0;
    };
    std::stable_sort(entries.begin(), entries.end(), ascending);
    if (order == BrowserOrder::Descending) {
        std::reverse(entries.begin(), entries.end());
    }
    return kind;
}

} // namespace sonavirex::app
