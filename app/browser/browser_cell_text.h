#pragma once

// The texts of one thumbnail cell: the name and picture size at the top,
// four lines of recording data at the bottom, each with a left and a right
// part.

#include "app/browser/browser_entry.h"
#include "storage/project/project_info.h"

#include <array>
#include <string>

namespace sonavirex::app {

// How temperature and pressure are shown: 'C' or 'F'; the pressure unit of
// the settings (1 hPa, 2 kPa, 3 mBar, 4 mmHg, 5 inHg; others kPa).
struct MeteoDisplay {
    char temperature_unit = 'C';
    int pressure_unit = 2;
};

struct CellTexts {
    std::string name;    // without extension
    std::string picture; // "%ix%i@%iHz"
    std::array<std::string, 4> left;
    std::array<std::string, 4> right;
};

// "Date: %02i %s %04i %02i:%02i": a project's own time as it is (it is local
// time already), a file system's time converted to local time.
std::string dateText(const BrowserEntry& entry);

// The cell of entry whose settings are info (zeros when unreadable).
CellTexts cellTexts(const BrowserEntry& entry, const storage::ProjectInfo& info,
                    const MeteoDisplay& display);

} // namespace sonavirex::app
