// The browser's order, grid geometry and cell texts, from tables of cases.

#include "app/browser/browser_cell_text.h"
#include "app/browser/browser_grid.h"
#include "app/browser/browser_sort.h"
#include "app/browser/project_listing.h"

#include <clocale>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace sonavirex::app {
namespace {

// Only name, time and size are set; every other field keeps BrowserEntry's defaults, so the entry
// is a file, not a folder.
BrowserEntry file(const char* name, int64_t time, uint64_t size) {
    BrowserEntry entry;
    entry.name = name;
    entry.time = time;
    entry.size = size;
    return entry;
}

std::vector<std::string> names(const std::vector<BrowserEntry>& entries) {
    std::vector<std::string> out;
    for (const BrowserEntry& e : entries) {
        out.push_back(e.name);
    }
    return out;
}

TEST(BrowserSort, KeysThenNamesAndDescendingIsTheExactReverse) {
    // The "C" collation compares names byte by byte, so the expected orders do not depend on the
    // machine's locale.
    std::setlocale(LC_COLLATE, "C");
    const std::vector<BrowserEntry> entries = {file("b.SXProj", 300, 10), file("a.SXProj", 300, 30),
                                               file("c.Sonavirex", 100, 20),
                                               file("d.SXProj", 200, 10)};
    // The folder comes first in every ascending order and last in every descending one.
    BrowserEntry folder = file("z", 0, 0);
    folder.directory = true;
    struct Case {
        int type;
        BrowserOrder order;
        BrowserSort used;
        std::vector<std::string> expected;
    };
    // Types 1, 2 and 3 give Name, Date and Size; 7 and 0, outside those, sort by Name. Equal keys
    // fall back to the name: a and b share time 300, b and d share size 10, and descending
    // reverses those ties too.
    const Case cases[] = {
        {1,
         BrowserOrder::Ascending,
         BrowserSort::Name,
         {"z", "a.SXProj", "b.SXProj", "c.Sonavirex", "d.SXProj"}},
        {2,
         BrowserOrder::Ascending,
         BrowserSort::Date,
         {"z", "c.Sonavirex", "d.SXProj", "a.SXProj", "b.SXProj"}},
        {3,
         BrowserOrder::Ascending,
         BrowserSort::Size,
         {"z", "b.SXProj", "d.SXProj", "c.Sonavirex", "a.SXProj"}},
        {2,
         BrowserOrder::Descending,
         BrowserSort::Date,
         {"b.SXProj", "a.SXProj", "d.SXProj", "c.Sonavirex", "z"}},
        {7,
         BrowserOrder::Ascending,
         BrowserSort::Name,
         {"z", "a.SXProj", "b.SXProj", "c.Sonavirex", "d.SXProj"}},
        {0,
         BrowserOrder::Descending,
         BrowserSort::Name,
         {"d.SXProj", "c.Sonavirex", "b.SXProj", "a.SXProj", "z"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // The folder is appended last, so the sort, not the input order, must move it to the
        // front.
        std::vector<BrowserEntry> sorted = entries;
        sorted.push_back(folder);
        // The returned BrowserSort is the one applied, which is how a case with an unknown type
        // shows that it fell back to Name.
        EXPECT_EQ(sortEntries(sorted, c.type, c.order), c.used);
        EXPECT_EQ(names(sorted), c.expected);
    }
}

TEST(BrowserGrid, ColumnsRowsAndCellSizes) {
    struct Case {
        int width;
        int scroll_bar;
        int size;
        int entries;
        int columns;
        int rows;
        int column_width;
    };
    // Traced for width 1000 at size 0: 977 pixels over 3 columns give 325 each, and 18 entries
    // need 6 rows. Size 3 gives 2 columns of 488. Rows are entries over columns rounded up, so 18
    // over 16 is 2.
    const Case cases[] = {
        {5000, 22, 0, 18, 16, 2, 311}, // the cap of 16 columns
        {1000, 22, 0, 18, 3, 6, 325},  // 977 pixels over three
        {200, 22, 1, 5, 1, 5, 177},    // at least one column
        {1000, 22, 3, 0, 2, 0, 488},   // no entries, no rows
        {1000, 22, 9, 4, 3, 2, 325},   // an unknown size is Normal (312)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        const GridLayout layout = layoutGrid(c.width, c.scroll_bar, c.size, 16, c.entries);
        EXPECT_EQ(layout.columns, c.columns);
        EXPECT_EQ(layout.rows, c.rows);
        EXPECT_EQ(layout.column_width, c.column_width);
        // Truncated sum: a column of 325 gives 64 + 243.75 + 4 = 311.75, so 311.
        EXPECT_EQ(layout.row_height, int(4 * 16 + c.column_width * 0.75 + 4.0));
    }
    EXPECT_EQ(thumbnailWidth(0), 254);
    EXPECT_EQ(thumbnailWidth(2), 384);
    EXPECT_EQ(thumbnailWidth(3), 460);
    // Counts 120-unit steps by magnitude, so -120 scrolls as far as 120; 30, under one step, still
    // moves one row.
    EXPECT_EQ(wheelRows(-120), 1);
    EXPECT_EQ(wheelRows(360), 3);
    EXPECT_EQ(wheelRows(30), 1);
}

TEST(BrowserGrid, ThumbnailFitsItsAreaCentred) {
    // 16:9 in a 325 x 300 cell: as wide as the area.
    ThumbnailPlace place = placeThumbnail(325, 300, 1280, 720);
    // 317 is the cell width less 4 pixels on each side. 317 × 720 / 1280 = 178.3 gives 178,
    // centred in a 260-pixel area: y = 4 + 41 = 45.
    EXPECT_EQ(place.width, 317);
    EXPECT_EQ(place.height, 178);
    EXPECT_EQ(place.x, 4);
    EXPECT_EQ(place.y, 4 + (260 - 178) / 2);
    // Too tall for the area: scaled down to its height.
    place = placeThumbnail(325, 200, 480, 640);
    // The height fills the 160-pixel area and the width follows the picture's ratio, 160 × 480 /
    // 640 = 120, centred: x = 4 + 98 = 102.
    EXPECT_EQ(place.height, 160);
    EXPECT_EQ(place.width, 120);
    EXPECT_EQ(place.x, 4 + (317 - 120) / 2);
}

TEST(BrowserCellText, LinesOfTheRecordingData) {
    storage::ProjectInfo base;
    base.camera = {"", true, false, 1, 1280, 720, 30};
    base.micArrayId = 0;
    base.sampleRate_hz = 48000;
    base.temperature_C = 21.5;
    base.pressure_kPa = 101.3;
    base.humidity_pct = 40.0;
    base.baseDistance_m = 2.0;
    struct Case {
        const char* what;
        double duration_s;
        double humidity;
        uint64_t size;
        std::string duration_text;
        std::string line3;
        std::string bandwidth;
    };
    // 3725.4 s is 1 h 2 min 5 s with the fraction dropped; 59 s shows no hours; 0 leaves the text
    // empty. Bandwidth is megabytes over duration: 3725 MB over 3725.4 s is 1.0 MB/s, and 0.0
    // without a duration. A humidity of 0 or 100 shows as 50.0%.
    const Case cases[] = {
        {"an hour and more", 3725.4, 40.0, 3725ull * 1048576, "Duration: 1h02:05",
         "\u019248.0kHz; 21.5\u00b0C; 101.30kPa; Rh40.0%;", " Bandwidth: 1.0MB/s"},
        {"under a minute", 59.0, 0.0, 59ull * 2 * 1048576, "Duration: 00:59",
         "\u019248.0kHz; 21.5\u00b0C; 101.30kPa; Rh50.0%;", " Bandwidth: 2.0MB/s"},
        {"no duration", 0.0, 100.0, 5 * 1048576, "",
         "\u019248.0kHz; 21.5\u00b0C; 101.30kPa; Rh50.0%;", " Bandwidth: 0.0MB/s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        storage::ProjectInfo info = base;
        info.duration_s = c.duration_s;
        info.humidity_pct = c.humidity;
        BrowserEntry entry =
            file("Hall 3.SXProj", timeFromDateTexts("12/10/26", "04:25:18"), c.size);
        entry.local_time = true;
        const CellTexts texts = cellTexts(entry, info, MeteoDisplay{});
        EXPECT_EQ(texts.name, "Hall 3");
        EXPECT_EQ(texts.picture, "1280x720@30Hz");
        EXPECT_EQ(texts.left[0], "Date: 10 Dec 2026 04:25");
        EXPECT_EQ(texts.right[0], c.duration_text);
        // Whole megabytes: the byte count divided by 1048576, remainder dropped.
        EXPECT_EQ(texts.right[1], "Size: " + std::to_string(c.size / 1048576) + " MB");
        EXPECT_EQ(texts.left[2], c.line3);
        EXPECT_EQ(texts.left[3], "Distance: 2.00m; ");
        EXPECT_EQ(texts.right[3], c.bandwidth);
    }
    // Fahrenheit and mmHg.
    storage::ProjectInfo info = base;
    const CellTexts texts = cellTexts(file("x.SXProj", 0, 0), info, MeteoDisplay{'F', 4});
    // 21.5 × 1.8 + 32 = 70.7 degrees; 101.3 kPa is 759.81 mmHg.
    EXPECT_EQ(texts.left[2], "\u019248.0kHz; 70.7\u00b0F; 759.81mmHg; Rh40.0%;");
}

TEST(BrowserDate, TextsMakeTheTimeWhenTheProjectHasNoFileTime) {
    struct Case {
        const char* date;
        const char* time;
        const char* shown; // "" : no time
    };
    // Month 13, an empty date and an unreadable time each give 0; year "00" reads as 2000.
    const Case cases[] = {
        {"12/10/26", "04:25:18", "Date: 10 Dec 2026 04:25"},
        {"01/31/00", "23:59:59", "Date: 31 Jan 2000 23:59"},
        {"13/10/26", "04:25:18", ""},
        {"", "04:25:18", ""},
        {"12/10/26", "xx", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.date);
        const int64_t time = timeFromDateTexts(c.date, c.time);
        // A time of 0 is the no-time value, so only that value is checked for these cases.
        if (c.shown[0] == '\0') {
            EXPECT_EQ(time, 0);
            continue;
        }
        BrowserEntry entry = file("p.SXProj", time, 0);
        entry.local_time = true;
        EXPECT_EQ(dateText(entry), c.shown);
    }
}

} // namespace
} // namespace sonavirex::app
