// The project browser page (offscreen) over real project folders: the grid
// lists and paints the projects with their thumbnails, the menu names the
// selection, rename and delete change the files and the list, the open
// project is left alone, the clipboard holds the files in both forms, the
// folder histories are written when the page hides, and a conversion lists
// the new container beside the loose files.

#include "app/browser/folder_history.h"
#include "storage/project/mic_array_ids.h"
#include "storage/project/project_file.h"
#include "storage/session/thumbnail_bmp.h"
#include "support/temp_folder.h"
#include "ui/form_browser.h"
#include "window_test_support.h"

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QImage>
#include <QMenu>
#include <QMimeData>
#include <QUrl>
#include <filesystem>

#include <gtest/gtest.h>

namespace sonavirex::ui {
namespace {

namespace fs = std::filesystem;
using test::application;

// Filler file of n 'x' characters; the sizes are arbitrary, only the files' existence matters.
void writeBytes(const std::string& path, size_t n) {
    sonavirex::test::writeFileText(path, std::string(n, 'x'));
}

// A loose project with a solid thumbnail of colour bgra.
void writeProject(const std::string& folder, const std::string& name, int64_t file_time,
                  uint32_t bgra) {
    storage::ProjectInfo info;
    info.date = "01/02/26";
    info.time = "10:00:00";
    info.duration_s = 5.0;
    info.sampleRate_hz = 48000;
    info.frameSize = 2048;
    info.micArrayId = storage::kMicArrayKV16A;
    info.soundSpeed_mps = 343.0;
    info.baseDistance_m = 2.0;
    info.encoderName = "libx264";
    info.encoderThreads = 1;
    info.camera = {"", true, false, 0, 640, 480, 30};
    info.fileTime = file_time;
    // ASSERT inside a void helper only returns from the helper; the calling test goes on.
    ASSERT_TRUE(storage::writeSessionProjectFile(folder + "/" + name + ".SXProj", info));
    writeBytes(folder + "/" + name + ".AVI", 1000);
    writeBytes(folder + "/" + name + ".SXA", 2000);
    storage::ThumbnailImage image;
    image.width = 64;
    image.height = 48;
    // 64 x 48 pixels at 4 bytes each is 12288 bytes.
    image.bgra.resize(64 * 48 * 4);
    for (size_t p = 0; p < 64 * 48; ++p) {
        // Each pixel gets the same four bytes of bgra, copied in host byte order.
        std::memcpy(&image.bgra[p * 4], &bgra, 4);
    }
    ASSERT_TRUE(storage::writeThumbnailBmp(folder + "/" + name + ".BMP", image));
}

std::vector<std::string> names(const TFormBrowser& browser) {
    std::vector<std::string> out;
    for (const app::BrowserEntry& e : browser.entries()) {
        out.push_back(e.name);
    }
    return out;
}

// Members are initialised in declaration order, so folder exists before records, config and cache
// are built from it, and all of them exist before the constructor body runs.
struct BrowserPage {
    BrowserPage() {
        fs::create_directories(records);
        fs::create_directories(config);
        fs::create_directories(cache);
        // older gets the smaller file time, so a newest-first list puts newer ahead of it.
        writeProject(records, "older", 134000000000000000, 0x0000FF00); // green
        writeProject(records, "newer", 134100000000000000, 0x00FF0000); // red
        page = std::make_unique<TFormBrowser>(
            TFormBrowser::Folders{records, records, folder.path(), config, cache});
        // Only the tip text is kept; the two other arguments are ignored.
        page->setTipHandler([this](const std::string& text, bool, int) { tips.push_back(text); });
        // Every question is answered yes, so a delete that asks always goes ahead.
        page->setQuestion([this](const std::string&, const std::string& text) {
            questions.push_back(text);
            return true;
        });
        // The width lets both projects sit in one row, as the layout checks below expect.
        page->resize(1300, 700);
    }
    sonavirex::test::TempFolder folder;
    std::string records = folder.file("Records");
    std::string config = folder.file("config");
    std::string cache = folder.file("cache");
    std::unique_ptr<TFormBrowser> page;
    std::vector<std::string> tips;
    std::vector<std::string> questions;
};

TEST(ProjectBrowser, ListsTheRecordsNewestFirstAndPaintsTheirThumbnails) {
    application();
    BrowserPage b;
    b.page->show();
    b.page->showBrowser(true);
    EXPECT_EQ(b.page->shownFolder(), b.records);
    EXPECT_EQ(names(*b.page), (std::vector<std::string>{"newer.SXProj", "older.SXProj"}));
    EXPECT_EQ(b.page->selected(), 0);
    const app::GridLayout layout = b.page->gridLayout();
    EXPECT_GE(layout.columns, 2);
    EXPECT_EQ(layout.rows, 1);

    // The first cell shows the newer project's red thumbnail, the second the green one.
    const QImage shot = b.page->grid().grab().toImage();
    // Counts the pixels of one colour in the first row's cell at the given column, bounded by the
    // cell width and by the grabbed image height.
    const auto count = [&](int column, QRgb colour) {
        int n = 0;
        for (int y = 0; y < layout.row_height && y < shot.height(); ++y) {
            for (int x = column * layout.column_width; x < (column + 1) * layout.column_width;
                 ++x) {
                // Masking with 0xFFFFFF drops alpha, so only the RGB value is compared.
                n += (shot.pixel(x, y) & 0xFFFFFF) == colour ? 1 : 0;
            }
        }
        return n;
    };
    // Over 1000 matching pixels means the thumbnail really was painted; none of the green means
    // cell 0 holds only the newer project.
    EXPECT_GT(count(0, 0xFF0000), 1000);
    EXPECT_EQ(count(0, 0x00FF00), 0);
    EXPECT_GT(count(1, 0x00FF00), 1000);

    // Sorting by name ascending keeps the selection on its project.
    b.page->setSort(1, app::BrowserOrder::Ascending);
    EXPECT_EQ(names(*b.page), (std::vector<std::string>{"newer.SXProj", "older.SXProj"}));
    b.page->setSort(1, app::BrowserOrder::Descending);
    EXPECT_EQ(names(*b.page), (std::vector<std::string>{"older.SXProj", "newer.SXProj"}));
    EXPECT_EQ(b.page->selectedPath(), b.records + "/newer.SXProj");
}

TEST(ProjectBrowser, TheMenuNamesTheSelectionAndPlayPassesTheFullPath) {
    application();
    BrowserPage b;
    std::vector<std::pair<std::string, bool>> opened;
    b.page->setOpenHandler(
        [&](const std::string& path, bool play) { opened.emplace_back(path, play); });
    b.page->showBrowser(true);
    // The menu is built with no parent and owned here, so the unique_ptr frees it.
    std::unique_ptr<QMenu> menu(b.page->buildContextMenu(nullptr));
    std::vector<std::string> captions;
    for (QAction* action : menu->actions()) {
        if (!action->isSeparator()) {
            captions.push_back(action->text().toStdString());
        }
    }
    EXPECT_EQ(captions, (std::vector<std::string>{
                            "Play 'newer'", "Open 'newer'", "Rename 'newer' ...", "Delete 'newer'",
                            "Copy to Clipboard", "Open Folder (File Manager)",
                            "Convert to Sonavirex file", "Sort", "Thumbnail size"}));
    // Action 0 is Play and action 1 is Open; both pass the full .SXProj path, with play true and
    // then false.
    menu->actions().front()->trigger();
    menu->actions()[1]->trigger();
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0], std::make_pair(b.records + "/newer.SXProj", true));
    EXPECT_EQ(opened[1], std::make_pair(b.records + "/newer.SXProj", false));
}

TEST(ProjectBrowser, RenameDeleteAndTheOpenProject) {
    application();
    BrowserPage b;
    // Captured by reference, so clearing it later frees the project for rename and delete.
    std::string open_project = b.records + "/newer.SXProj";
    b.page->setOpenProject([&] { return open_project; });
    b.page->showBrowser(true);
    ASSERT_EQ(b.page->selectedPath(), open_project);

    // The open project is neither renamed nor deleted.
    EXPECT_FALSE(b.page->renameSelected("renamed"));
    b.page->deleteSelected();
    EXPECT_TRUE(fs::exists(open_project));
    EXPECT_EQ(b.page->entries().size(), 2u);
    // The refusal is reported as a tip naming the project path without its extension.
    EXPECT_EQ(b.tips.back(), "Can't delete '" + b.records + "/newer'!");

    open_project.clear();
    // Renaming onto an existing project name is refused before anything changes.
    EXPECT_FALSE(b.page->renameSelected("older")) << "a target exists";
    ASSERT_TRUE(b.page->renameSelected("renamed"));
    EXPECT_EQ(b.page->entries()[0].name, "renamed.SXProj");
    EXPECT_TRUE(fs::exists(b.records + "/renamed.AVI"));
    EXPECT_FALSE(fs::exists(b.records + "/newer.SXProj"));
    // rfind(..., 0) == 0 checks that the tip starts with this text.
    EXPECT_EQ(b.tips.back().rfind("Sonavirex project 'newer' was renamed to 'renamed' !", 0), 0u);

    // This delete asks first; the fixture's yes lets it remove the files.
    b.page->deleteSelected();
    EXPECT_EQ(b.questions.back(), "Do you realy whant to delete '" + b.records + "/renamed'?");
    EXPECT_FALSE(fs::exists(b.records + "/renamed.SXProj"));
    EXPECT_EQ(names(*b.page), (std::vector<std::string>{"older.SXProj"}));
    // With one entry left, the selection falls back to index 0.
    EXPECT_EQ(b.page->selected(), 0);
}

TEST(ProjectBrowser, TheClipboardHoldsTheProjectsFiles) {
    application();
    BrowserPage b;
    b.page->showBrowser(true);
    ASSERT_TRUE(b.page->copySelected());
    const QMimeData* data = QApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    std::vector<std::string> files;
    for (const QUrl& url : data->urls()) {
        files.push_back(url.toLocalFile().toStdString());
    }
    // Every file of the project is listed as a URL, in this order: AVI, BMP, SXA, SXProj.
    EXPECT_EQ(files,
              (std::vector<std::string>{b.records + "/newer.AVI", b.records + "/newer.BMP",
                                        b.records + "/newer.SXA", b.records + "/newer.SXProj"}));
    // The GNOME form is "copy" on the first line, then one file URL per line, starting with the
    // AVI file.
    const std::string copied = data->data("x-special/gnome-copied-files").toStdString();
    EXPECT_EQ(copied.rfind("copy\nfile://" + b.records + "/newer.AVI", 0), 0u) << copied;
    EXPECT_EQ(b.tips.back().rfind("Project 'newer' was copied into clipboard!\n(4 files", 0), 0u);
}

TEST(ProjectBrowser, HidingWritesTheFolderHistories) {
    application();
    BrowserPage b;
    b.page->showBrowser(false);
    // The export box is edited by hand; the histories are written only when the page hides.
    b.page->exportFolderBox().setEditText(QString::fromStdString(b.folder.path()));
    b.page->hideBrowser();
    // Each history file holds one folder per line, each line ending in CRLF.
    EXPECT_EQ(sonavirex::test::readFileText(b.config + "/Play.HTR"), b.records + "\r\n");
    EXPECT_EQ(sonavirex::test::readFileText(b.config + "/Export.HTR"), b.folder.path() + "\r\n");
    // The next page reads them back into its boxes.
    TFormBrowser again(TFormBrowser::Folders{b.records, b.records, "", b.config, b.cache});
    EXPECT_EQ(again.exportFolderBox().count(), 1);
    EXPECT_EQ(again.exportFolderBox().itemText(0).toStdString(), b.folder.path());
}

TEST(ProjectBrowser, ConvertListsTheContainerBesideTheLooseFiles) {
    application();
    BrowserPage b;
    b.page->showBrowser(true);
    b.page->convertSelected();
    // The conversion runs in the background: the page counts as done once it is no longer
    // converting and is enabled again.
    ASSERT_TRUE(test::waitFor([&] { return !b.page->converting() && b.page->isEnabled(); }));
    // Three entries means the new container is listed next to the two loose projects; on failure,
    // the last tip is printed.
    ASSERT_TRUE(test::waitFor([&] { return b.page->entries().size() == 3; }))
        << (b.tips.empty() ? "" : b.tips.back());
    EXPECT_TRUE(fs::exists(b.records + "/newer.Sonavirex"));
    EXPECT_TRUE(fs::exists(b.records + "/newer.SXProj"));
}

} // namespace
} // namespace sonavirex::ui
