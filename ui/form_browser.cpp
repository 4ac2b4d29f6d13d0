/*
 * Shows the project files of one folder as a painted grid of thumbnail cells beside a panel of
 * folder boxes and a subfolder list. TBrowserGrid keeps no data of its own: it asks the form for
 * layout, entries, top row, selection and thumbnails, and hands clicks, wheel turns and menu
 * requests back. listFolder reloads and sorts the entries, empties the thumbnail cache, refills
 * the subfolder list, resets the scroll range and restores or resets the selection; delete,
 * rename, copy, convert and sort act on the selected entry. Folder histories are read at
 * construction and written when the browser hides.
 */
#include "ui/form_browser.h"

#include "app/browser/browser_cell_text.h"
#include "app/browser/browser_sort.h"
#include "app/browser/folder_history.h"
#include "app/browser/project_file_actions.h"
#include "app/browser/project_listing.h"
#include "infra/log/diagnostic_log.h"
#include "storage/container/project_container.h"
#include "storage/project/project_file.h"
#include "storage/session/thumbnail_bmp.h"
#include "ui/progress_window.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QUrl>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cstring>
#include <filesystem>
#include <sys/statvfs.h>
#include <unistd.h>

namespace sonavirex::ui {

namespace fs = std::filesystem;

// The painted grid: cells from the page's entries and layout.
class TBrowserGrid : public QWidget {
public:
    // Holds a reference to the form, which creates the grid as its child and so outlives it.
    explicit TBrowserGrid(TFormBrowser& browser, QWidget* parent)
        : QWidget(parent), browser_(browser) {
        setObjectName("BrowserGrid");
        setMouseTracking(false);
    }

    // Height of one text line, measured on a sample with an ascender and a descender; the layout
    // and the four bottom lines of each cell use it.
    int textHeight() const { return fontMetrics().boundingRect("Pp").height(); }

    // The entry index under a point; -1 outside every entry.
    int indexAt(const QPoint& point) const {
        // Columns are counted from the left edge and rows from the scrolled top row. Example:
        // column width 200, row height 150, 3 columns, top row 2; the point (450, 160) gives
        // column 2, row 3 and index 11, returned only if there are at least 12 entries.
        const app::GridLayout layout = browser_.gridLayout();
        // A layout with no room yet has no cells.
        if (layout.column_width <= 0 || layout.row_height <= 0) {
            return -1;
        }
        const int column = point.x() / layout.column_width;
        const int row = browser_.topRow() + point.y() / layout.row_height;
        const int index = column + row * layout.columns;
        // The column check rejects points right of the last column, which would otherwise land in
        // the next row.
        return column < layout.columns && index < int(browser_.entries().size()) ? index : -1;
    }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override {
        const int index = indexAt(event->position().toPoint());
        if (index >= 0) {
            browser_.select(index);
            log("SELECTED:%s\n", browser_.entries()[size_t(index)].name.c_str());
        }
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        // The first click of a double click has already selected the entry, so only a double click
        // on the selected entry opens it for playing.
        if (indexAt(event->position().toPoint()) == browser_.selected()) {
            browser_.playSelected(true);
        }
    }
    void wheelEvent(QWheelEvent* event) override {
        const int delta = event->angleDelta().y();
        QScrollBar& bar = browser_.scrollBar();
        // Wheel up (positive delta) scrolls towards the top; wheelRows turns the delta into a row
        // count, and the scroll bar's valueChanged moves the grid.
        bar.setValue(bar.value() + (delta > 0 ? -1 : 1) * app::wheelRows(delta));
    }
    void contextMenuEvent(QContextMenuEvent* event) override {
        const int index = indexAt(event->pos());
        // A right click on an entry selects it first, so the menu's captions and actions apply to
        // it; outside every entry the previous selection stays.
        if (index >= 0) {
            browser_.select(index);
        }
        QMenu* menu = browser_.buildContextMenu(this);
        // The menu deletes itself when closed, as a new one is built for every request.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(event->globalPos());
    }
    void resizeEvent(QResizeEvent*) override {
        // Re-setting the same size makes the form recompute columns and the scroll range for the
        // new size.
        browser_.setThumbnailSize(browser_.thumbnailSize());
    }

private:
    TFormBrowser& browser_;
};

namespace {

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

// Cuts at the last dot: "a.b.SXProj" gives "a.b"; a name without a dot is returned whole.
std::string stemOf(const std::string& name) {
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

QComboBox* folderBox(const std::string& object_name, QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->setObjectName(q(object_name));
    box->setEditable(true);
    box->setMaxVisibleItems(app::kHistoryLines);
    // NoInsert: typed text is not added by the box itself; applyFolderBox inserts a folder only
    // once it is found to exist.
    box->setInsertPolicy(QComboBox::NoInsert);
    return box;
}

void fillBox(QComboBox& box, const std::string& history, const std::string& current) {
    box.clear();
    // Only folders that still exist are listed; the edit shows the configured folder even if it is
    // absent from the history.
    for (const std::string& folder : app::readFolderHistory(history, app::isExistingFolder)) {
        box.addItem(q(folder));
    }
    box.setEditText(q(current));
}

// Collects the box's entries in display order, for writing the history.
std::vector<std::string> boxItems(const QComboBox& box) {
    std::vector<std::string> items;
    for (int i = 0; i < box.count(); ++i) {
        items.push_back(box.itemText(i).toStdString());
    }
    return items;
}

} // namespace

void TBrowserGrid::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QColor background = palette().color(QPalette::Window);
    painter.fillRect(rect(), background);
    const app::GridLayout layout = browser_.gridLayout();
    if (layout.column_width <= 0) {
        return;
    }
    const int h = textHeight();
    QFont bold = font();
    bold.setBold(true);
    painter.setFont(bold);
    // One extra row covers a partly visible row at the bottom.
    const int visible_rows = height() / std::max(1, layout.row_height) + 1;
    for (int r = 0; r < visible_rows; ++r) {
        for (int c = 0; c < layout.columns; ++c) {
            const int index = c + (browser_.topRow() + r) * layout.columns;
            const QRect cell(c * layout.column_width, r * layout.row_height, layout.column_width,
                             layout.row_height);
            if (index >= int(browser_.entries().size())) {
                painter.fillRect(cell, background);
                continue;
            }
            const app::BrowserEntry& entry = browser_.entries()[size_t(index)];
            const bool selected = index == browser_.selected();
            const QColor fill = selected ? QColor(0, 0, 255) : background;
            painter.fillRect(cell, fill);
            // Text is the fill XOR the mask, so it contrasts with the fill: on white, plain
            // entries get black and containers blue (0xFFFFFF ^ 0xFFFF00 = 0x0000FF); on the blue
            // selection, plain entries get yellow and containers white.
            const QRgb xor_mask = entry.container ? 0xFFFF00 : 0xFFFFFF;
            painter.setPen(QColor::fromRgb((fill.rgb() ^ xor_mask) | 0xFF000000));
            storage::ProjectInfo info;
            const std::string base = browser_.shownFolder() + "/" + stemOf(entry.name);
            // The project file is read for every painted cell on each paint; its camera size, when
            // set, decides the thumbnail's aspect.
            storage::readProjectFile(base + ".SXProj", storage::ProjectCamera{}, info);
            if (const QImage* picture = browser_.thumbnailOf(index)) {
                // Falls back to the picture's own size when the project gives no camera width or
                // height.
                const app::ThumbnailPlace place = app::placeThumbnail(
                    cell.width(), cell.height(),
                    info.camera.width > 0 ? info.camera.width : picture->width(),
                    info.camera.height > 0 ? info.camera.height : picture->height());
                painter.setRenderHint(QPainter::SmoothPixmapTransform);
                painter.drawImage(
                    QRect(cell.x() + place.x, cell.y() + place.y, place.width, place.height),
                    *picture);
            }
            const app::CellTexts texts = app::cellTexts(entry, info, app::MeteoDisplay{});
            const QRect inner = cell.adjusted(4, 4, -4, -4);
            painter.drawText(inner, Qt::AlignLeft | Qt::AlignTop, q(texts.name));
            painter.drawText(inner, Qt::AlignRight | Qt::AlignTop, q(texts.picture));
            // The four lines sit at the bottom of the cell: with text height 14 and a 150 px cell
            // they start 90 px down; a cell shorter than four lines starts them at its top.
            const int y0 = cell.y() + std::max(0, cell.height() - 4 * h - 4);
            for (int line = 0; line < 4; ++line) {
                const QRect row(cell.x() + 4, y0 + line * h, cell.width() - 8, h);
                painter.drawText(row, Qt::AlignLeft | Qt::AlignVCenter,
                                 q(texts.left[size_t(line)]));
                painter.drawText(row, Qt::AlignRight | Qt::AlignVCenter,
                                 q(texts.right[size_t(line)]));
            }
            // The selected cell gets a frame in the fill's complement; others get the fill with
            // each channel's low six bits set, which lifts black to 0x3F3F3F and leaves white
            // unchanged.
            const QRgb frame = selected ? (fill.rgb() ^ 0xFFFFFF) : (fill.rgb() | 0x3F3F3F);
            painter.setPen(QColor::fromRgb(frame | 0xFF000000));
            painter.drawRect(cell.adjusted(0, 0, -1, -1));
        }
    }
}

TFormBrowser::TFormBrowser(Folders folders, QWidget* parent)
    : QWidget(parent), folders_(std::move(folders)) {
    setObjectName("FormBrowser");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    grid_ = new TBrowserGrid(*this, this);
    scroll_ = new QScrollBar(Qt::Vertical, this);
    scroll_->setObjectName("BrowserScrollBar");
    // The empty-folder label is a child of the grid, so it appears over the cell area at (20, 20).
    empty_ = new QLabel("No Sonavirex files", grid_);
    empty_->move(20, 20);
    empty_->hide();
    row->addWidget(grid_, 1);
    row->addWidget(scroll_);
    connect(scroll_, &QScrollBar::valueChanged, this, [this](int value) {
        // top_row_ follows the scroll bar, and the grid repaints from it.
        top_row_ = value;
        grid_->update();
    });

    auto* panel = new QWidget(this);
    panel->setFixedWidth(300);
    auto* side = new QVBoxLayout(panel);
    // which gives the box's role for applyFolderBox: 0 play, 1 record, 2 export. Pressing Enter in
    // the edit and picking a history entry both apply the box.
    const auto addFolder = [&](const char* title, const char* name, QComboBox*& box, QLabel*& space,
                               int which) {
        side->addWidget(new QLabel(title, panel));
        box = folderBox(name, panel);
        side->addWidget(box);
        space = new QLabel(panel);
        side->addWidget(space);
        // target is copied so the slots capture a fixed pointer instead of the member reference
        // that box aliases.
        QComboBox* target = box;
        connect(box->lineEdit(), &QLineEdit::returnPressed, this,
                [this, target, which] { applyFolderBox(*target, which); });
        connect(box, &QComboBox::activated, this,
                [this, target, which](int) { applyFolderBox(*target, which); });
    };
    addFolder("Play Folder", "ComboBoxPlayFolder", play_box_, play_space_, 0);
    addFolder("Record Folder", "ComboBoxRecordFolder", record_box_, record_space_, 1);
    addFolder("Video Export Folder", "ComboBoxExportFolder", export_box_, export_space_, 2);
    side->addWidget(new QLabel("Folders", panel));
    folder_list_ = new QListWidget(panel);
    folder_list_->setObjectName("BrowserFolderList");
    side->addWidget(folder_list_, 1);
    connect(folder_list_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        const int index = folder_list_->row(item);
        // Guards against a row that no longer matches folder_entries_.
        if (index < 0 || index >= int(folder_entries_.size())) {
            return;
        }
        const std::string& name = folder_entries_[size_t(index)].name;
        // The record shortcut jumps to the record box's folder, or to the configured one if that
        // text is not an existing folder; ".." goes to the parent.
        if (name == app::kRecordShortcutName) {
            const std::string record = record_box_->currentText().toStdString();
            listFolder(app::isExistingFolder(record) ? record : folders_.record);
        } else if (name == "..") {
            listFolder(fs::path(folder_).parent_path().string());
        } else {
            listFolder(folder_ + "/" + name);
        }
    });
    row->addWidget(panel);
    // Each box starts with the folder given in Folders, with its history read from the histories
    // folder.
    fillBox(*play_box_, folders_.histories + "/" + app::kPlayHistory, folders_.play);
    fillBox(*record_box_, folders_.histories + "/" + app::kRecordHistory, folders_.record);
    fillBox(*export_box_, folders_.histories + "/" + app::kExportHistory, folders_.exports);
    // The play box's free space is filled in by listFolder.
    record_space_->setText(q(freeSpaceText(folders_.record, false)));
    export_space_->setText(q(freeSpaceText(folders_.exports, true)));
}

TFormBrowser::~TFormBrowser() = default;

QWidget& TFormBrowser::grid() {
    return *grid_;
}

std::string TFormBrowser::freeSpaceText(const std::string& folder, bool export_folder) {
    struct statvfs stats {};
    if (folder.empty() || ::statvfs(folder.c_str(), &stats) != 0) {
        return "Invalid path";
    }
    // Space available to unprivileged users, in bytes.
    const unsigned long long available =
        static_cast<unsigned long long>(stats.f_bavail) * stats.f_frsize;
    char space[64];
    // Above 1,999,999,999 bytes the size is given in units of 2^30 bytes, otherwise 2^20:
    // 3,000,000,000 bytes shows "2.79GB", 500,000,000 bytes shows "476.8MB".
    if (available > 1999999999ULL) {
        std::snprintf(space, sizeof space, "%.2fGB", available / 1073741824.0);
    } else {
        std::snprintf(space, sizeof space, "%.1fMB", available / 1048576.0);
    }
    // Writability is checked with access(W_OK) for the calling process.
    const char* state = ::access(folder.c_str(), W_OK) == 0 ? "Read & Write" : "Read Only";
    log("Folder '%s' %lluMB(%lluMB) free of %lluMB\n", folder.c_str(), available >> 20,
        available >> 20, (static_cast<unsigned long long>(stats.f_blocks) * stats.f_frsize) >> 20);
    char text[160];
    // Only the capitalisation differs between the export box and the others.
    if (export_folder) {
        std::snprintf(text, sizeof text, "free space %s [%s]", space, state);
    } else {
        std::snprintf(text, sizeof text, "Free space %s [%s]", space, state);
    }
    return text;
}

void TFormBrowser::tip(const std::string& text, bool warning, int ms) {
    // Tips go nowhere until a tip handler is installed.
    if (tip_) {
        tip_(text, warning, ms);
    }
}

void TFormBrowser::showBrowser(bool records) {
    // Opening for records sorts by date, newest first, before listing; the play case keeps the
    // current sort.
    if (records) {
        sort_type_ = int(app::BrowserSort::Date);
        order_ = app::BrowserOrder::Descending;
    }
    const std::string record = record_box_->currentText().toStdString();
    const std::string play = play_box_->currentText().toStdString();
    // A box's text is used only when it names an existing folder; otherwise the configured folder
    // is listed.
    listFolder(records ? (app::isExistingFolder(record) ? record : folders_.record)
                       : (app::isExistingFolder(play) ? play : folders_.play));
    show();
}

void TFormBrowser::hideBrowser() {
    hide();
    const std::pair<QComboBox*, const char*> boxes[] = {{play_box_, app::kPlayHistory},
                                                        {record_box_, app::kRecordHistory},
                                                        {export_box_, app::kExportHistory}};
    for (const auto& [box, file] : boxes) {
        // Without a histories folder nothing is written.
        if (!folders_.histories.empty()) {
            app::writeFolderHistory(folders_.histories + "/" + file,
                                    box->currentText().toStdString(), boxItems(*box),
                                    app::isExistingFolder);
        }
    }
    const std::string play = play_box_->currentText().toStdString();
    // The play box text becomes the remembered play folder only if it exists.
    if (app::isExistingFolder(play)) {
        folders_.play = play;
    }
}

void TFormBrowser::listFolder(const std::string& path) {
    // A call arriving while a listing is in progress is dropped.
    if (listing_) {
        return;
    }
    listing_ = true;
    std::string folder = path;
    // Trailing slashes are trimmed so "/data/" and "/data" count as the same folder; a lone "/" is
    // kept.
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    // The selected name is remembered before the entries are replaced, to reselect it when the
    // same folder is listed again.
    const std::string remembered =
        selected_ >= 0 && selected_ < int(entries_.size()) ? entries_[size_t(selected_)].name : "";
    const bool same_folder = folder == folder_;
    folder_ = folder;
    play_box_->setEditText(q(folder_));
    play_space_->setText(q(freeSpaceText(folder_, false)));
    entries_ = app::listProjects(folder_);
    // sortEntries returns the sort type it applied, which becomes the stored one.
    sort_type_ = int(app::sortEntries(entries_, sort_type_, order_));
    // Cached thumbnails are keyed by name, so they are dropped with each new listing.
    thumbnails_.clear();
    fillFolderList();
    selected_ = -1;
    top_row_ = 0;
    // relayout runs after top_row_ is reset, so the scroll range matches the new entry count
    // before the selection is set.
    relayout();
    if (same_folder && !remembered.empty()) {
        selectName(remembered);
    } else {
        select(entries_.empty() ? -1 : 0);
    }
    empty_->setVisible(entries_.empty());
    listing_ = false;
}

void TFormBrowser::fillFolderList() {
    folder_entries_ = app::listFolders(folder_);
    // The shortcut first; then by name in descending order, plain entries first.
    std::stable_sort(folder_entries_.begin() + 1, folder_entries_.end(),
                     [](const app::BrowserEntry& a, const app::BrowserEntry& b) {
                         if (a.directory != b.directory) {
                             return !a.directory;
                         }
                         return a.name > b.name;
                     });
    folder_list_->clear();
    for (const app::BrowserEntry& entry : folder_entries_) {
        // The shortcut's caption shows the record box's current text, not the configured record
        // folder.
        folder_list_->addItem(entry.name == app::kRecordShortcutName
                                  ? "Record Folder '" + record_box_->currentText() + "'"
                                  : q(entry.name));
    }
}

void TFormBrowser::applyFolderBox(QComboBox& box, int which) {
    const std::string path = box.currentText().toStdString();
    // A path that is not an existing folder changes nothing and shows a warning tip for 3 seconds.
    if (!app::isExistingFolder(path)) {
        char text[600];
        std::snprintf(text, sizeof text, "Invalid path '%s'!", path.c_str());
        tip(text, true, 3000);
        return;
    }
    // The applied folder is added at the top of the box's list once; a folder already in it keeps
    // its place.
    if (box.findText(q(path)) < 0) {
        box.insertItem(0, q(path));
    }
    if (which == 0) {
        log("ComboBoxPlayFolderApply '%s'\n", path.c_str());
        listFolder(path);
    } else if (which == 1) {
        folders_.record = path;
        record_space_->setText(q(freeSpaceText(path, false)));
    } else {
        folders_.exports = path;
        export_space_->setText(q(freeSpaceText(path, true)));
    }
    // The read-only warning is given for the record and export folders only.
    if (which != 0 && ::access(path.c_str(), W_OK) != 0) {
        char text[600];
        std::snprintf(text, sizeof text, "The folder '%s' is Read Only!", path.c_str());
        tip(text, true, 4000);
    }
}

app::GridLayout TFormBrowser::gridLayout() const {
    // layoutGrid gets the width of grid and scroll bar together plus one, the scroll bar's own
    // width, the thumbnail size, the text height and the entry count.
    return app::layoutGrid(grid_->width() + scroll_->width() + 1, scroll_->width(), thumbnail_size_,
                           grid_->textHeight(), int(entries_.size()));
}

void TFormBrowser::relayout() {
    const app::GridLayout layout = gridLayout();
    // Only whole rows count as visible. Example: 10 rows with room for 4 give a scroll range of
    // 0..6 and a page step of 4; when all rows fit, the range is 0 and the bar hides.
    const int visible = layout.row_height > 0 ? grid_->height() / layout.row_height : 0;
    scroll_->setRange(0, std::max(0, layout.rows - visible));
    scroll_->setPageStep(std::max(1, visible));
    scroll_->setVisible(layout.rows > visible);
    // Keeps the top row inside the new range after entries were removed or the layout grew.
    top_row_ = std::min(top_row_, scroll_->maximum());
    grid_->update();
}

void TFormBrowser::select(int index) {
    // Any index outside the entries clears the selection to -1.
    selected_ = index >= 0 && index < int(entries_.size()) ? index : -1;
    grid_->update();
}

void TFormBrowser::selectName(const std::string& name) {
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].name == name) {
            select(int(i));
            return;
        }
    }
    // A name no longer present selects the first entry, or nothing if the folder is empty.
    select(entries_.empty() ? -1 : 0);
}

void TFormBrowser::setSort(int sort_type, app::BrowserOrder order) {
    // Needs selected_ to be -1 or a valid index; the name survives the resort so the same entry
    // stays selected.
    const std::string remembered = selected_ >= 0 ? entries_[size_t(selected_)].name : "";
    order_ = order;
    sort_type_ = int(app::sortEntries(entries_, sort_type, order_));
    relayout();
    selectName(remembered);
}

void TFormBrowser::setThumbnailSize(int size) {
    // Valid sizes are 0..3; anything else falls back to 1 (Normal).
    thumbnail_size_ = size >= 0 && size <= 3 ? size : 1;
    relayout();
}

std::string TFormBrowser::entryBase(int index) const {
    return folder_ + "/" + stemOf(entries_[size_t(index)].name);
}

std::string TFormBrowser::selectedPath() const {
    return selected_ >= 0 ? folder_ + "/" + entries_[size_t(selected_)].name : "";
}

const QImage* TFormBrowser::thumbnailOf(int index) {
    const app::BrowserEntry& entry = entries_[size_t(index)];
    // A failed read is cached as a null image too, so a missing thumbnail is not looked for again
    // until the next listing.
    auto found = thumbnails_.find(entry.name);
    if (found == thumbnails_.end()) {
        std::string bmp = entryBase(index) + ".BMP";
        if (entry.container) {
            // The container's thumbnail and settings beside the cache's copies
            // (files already there are kept).
            const std::string cached = folders_.cache + "/" + stemOf(entry.name);
            storage::CProjectContainer container;
            // Extraction needs a cache folder and a container that opens; either way the BMP is
            // then looked for at the cache path.
            if (!folders_.cache.empty() && container.open(folder_ + "/" + entry.name)) {
                container.extractMember(storage::MemberType::Thumbnail, cached + ".BMP");
                container.extractMember(storage::MemberType::Settings, cached + ".SXProj");
            }
            bmp = cached + ".BMP";
        }
        storage::ThumbnailImage image;
        std::unique_ptr<QImage> picture;
        if (storage::readThumbnailBmp(bmp, image)) {
            picture = std::make_unique<QImage>(image.width, image.height, QImage::Format_RGB32);
            for (int y = 0; y < image.height; ++y) {
                // Each row is copied through scanLine, which addresses that QImage row; source row
                // y starts at y * width * 4 bytes of the BGRA buffer, e.g. 640 bytes apart for a
                // 160 px wide image.
                std::memcpy(picture->scanLine(y), image.bgra.data() + size_t(y) * image.width * 4,
                            size_t(image.width) * 4);
            }
        }
        found = thumbnails_.emplace(entry.name, std::move(picture)).first;
    }
    return found->second.get();
}

void TFormBrowser::playSelected(bool play) {
    const std::string path = selectedPath();
    std::error_code ec;
    // Nothing happens unless an entry is selected and its file exists; errors from exists are kept
    // in ec and not raised.
    if (path.empty() || !fs::exists(path, ec)) {
        return;
    }
    // The listed folder becomes the remembered play folder.
    folders_.play = folder_;
    if (open_) {
        open_(path, play); // the full path: NAME.SXProj and NAME.Sonavirex may both be there
    }
}

void TFormBrowser::deleteSelected() {
    const std::string path = selectedPath();
    std::error_code ec;
    if (path.empty() || !fs::exists(path, ec)) {
        return;
    }
    log("SXProj: %s\n", path.c_str());
    const std::string base = entryBase(selected_);
    char question[600];
    std::snprintf(question, sizeof question, "Do you realy whant to delete '%s'?", base.c_str());
    // An installed question handler answers instead of a modal box; with it, failures are shown as
    // tips too.
    const bool yes =
        question_ ? question_("Sonavirex->Warning", question)
                  : QMessageBox::question(this, "Sonavirex->Warning", question,
                                          QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    if (!yes) {
        return;
    }
    // The entry is copied because it is erased below.
    const app::BrowserEntry entry = entries_[size_t(selected_)];
    // open_project_ is called only when set; otherwise an empty string is passed.
    const app::DeleteResult result = app::deleteProject(
        folder_, stemOf(entry.name), entry.container, open_project_ ? open_project_() : "");
    if (!result.ok) {
        if (question_) {
            tip(result.message, true, 3000);
        } else {
            QMessageBox::critical(this, "Sonavirex->Error", q(result.message));
        }
        return;
    }
    // Only this entry and its thumbnail are dropped, without relisting; the selection keeps its
    // position or moves to the new last entry: deleting entry 4 of 5 selects 3, deleting the only
    // entry leaves -1.
    entries_.erase(entries_.begin() + selected_);
    thumbnails_.erase(entry.name);
    if (selected_ >= int(entries_.size())) {
        selected_ = int(entries_.size()) - 1;
    }
    relayout();
    empty_->setVisible(entries_.empty());
}

bool TFormBrowser::renameSelected(const std::string& new_name) {
    if (selected_ < 0) {
        return false;
    }
    app::BrowserEntry& entry = entries_[size_t(selected_)];
    const std::string old_name = stemOf(entry.name);
    // The same check that enables the dialog's OK runs again before renaming.
    if (!app::renameAllowed(folder_, old_name, new_name, entry.container)) {
        return false;
    }
    const app::RenameResult result = app::renameProject(
        folder_, old_name, new_name, entry.container, open_project_ ? open_project_() : "");
    // The result's message is always shown, as a warning when the rename failed.
    tip(result.message, !result.ok, 3000);
    if (result.ok) {
        thumbnails_.erase(entry.name);
        // The entry keeps its kind: a container gets .Sonavirex, loose files .SXProj; the list is
        // not resorted.
        entry.name = new_name + (entry.container ? ".Sonavirex" : ".SXProj");
        grid_->update();
    }
    return result.ok;
}

void TFormBrowser::askRename() {
    if (selected_ < 0) {
        return;
    }
    // A copy, since the dialog's slots read it by reference while exec runs.
    const app::BrowserEntry entry = entries_[size_t(selected_)];
    const std::string old_name = stemOf(entry.name);
    QDialog dialog(this, Qt::Tool);
    dialog.setObjectName("FormRenameFile");
    dialog.setWindowTitle("Rename");
    dialog.setWindowOpacity(240.0 / 255.0);
    auto* layout = new QGridLayout(&dialog);
    auto* old_edit = new QLineEdit(q(old_name), &dialog);
    old_edit->setObjectName("EditOld");
    old_edit->setReadOnly(true);
    auto* new_edit = new QLineEdit(q(old_name), &dialog);
    new_edit->setObjectName("EditNew");
    // The new name is limited by the folder path's length: a 40-character folder allows 216
    // characters; the limit never drops below 1.
    new_edit->setMaxLength(int(std::max<size_t>(1, 256 - std::min<size_t>(256, folder_.size()))));
    auto* ok = new QPushButton("OK", &dialog);
    ok->setObjectName("SpeedButtonOK");
    // OK stays disabled until the text changes and renameAllowed accepts it.
    ok->setEnabled(false);
    auto* cancel = new QPushButton("Cancel", &dialog);
    cancel->setObjectName("SpeedButtonCancel");
    layout->addWidget(new QLabel("Old Name:", &dialog), 0, 0);
    layout->addWidget(old_edit, 0, 1, 1, 2);
    layout->addWidget(new QLabel("New Name:", &dialog), 1, 0);
    layout->addWidget(new_edit, 1, 1, 1, 2);
    layout->addWidget(ok, 2, 1);
    layout->addWidget(cancel, 2, 2);
    // The slots capture locals by reference, which stays valid because the dialog runs modally
    // inside this function.
    connect(new_edit, &QLineEdit::textChanged, &dialog, [&](const QString& text) {
        ok->setEnabled(app::renameAllowed(folder_, old_name, text.toStdString(), entry.container));
    });
    connect(new_edit, &QLineEdit::returnPressed, ok, &QPushButton::click);
    // Enter clicks OK, but the dialog only accepts while OK is enabled.
    connect(ok, &QPushButton::clicked, &dialog, [&] {
        if (ok->isEnabled()) {
            dialog.accept();
        }
    });
    connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    if (dialog.exec() == QDialog::Accepted) {
        // The rename itself runs after the dialog closes, through renameSelected.
        renameSelected(new_edit->text().toStdString());
    }
}

bool TFormBrowser::copySelected() {
    if (selected_ < 0) {
        return false;
    }
    const app::BrowserEntry& entry = entries_[size_t(selected_)];
    // clipboardFiles gives the files that make up the entry; none means nothing is copied.
    const std::vector<std::string> files =
        app::clipboardFiles(folder_, stemOf(entry.name), entry.container);
    if (files.empty()) {
        return false;
    }
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const std::string& file : files) {
        urls.push_back(QUrl::fromLocalFile(q(file)));
    }
    data->setUrls(urls);
    // Besides plain file URLs, the list is also put under the GNOME copied-files type, which some
    // Linux file managers read for pasting.
    data->setData("x-special/gnome-copied-files",
                  QByteArray::fromStdString(app::copiedFilesList(files)));
    // The clipboard takes ownership of the mime data.
    QApplication::clipboard()->setMimeData(data);
    tip(app::copiedTip(stemOf(entry.name), files), false, 3000);
    return true;
}

bool TFormBrowser::converting() const {
    // True while a conversion started here is still running; the progress window exists only after
    // the first conversion.
    return progress_ != nullptr && progress_->running();
}

void TFormBrowser::convertSelected() {
    // Only loose files, not containers, are converted, and only one at a time.
    if (selected_ < 0 || entries_[size_t(selected_)].container || converting()) {
        return;
    }
    // The worker and progress window are created on first use and reused for later conversions.
    if (!worker_) {
        worker_ = std::make_unique<platform::SerialWorker>(
            platform::ThreadSpec{"BrowserConvert", platform::ThreadRole::Normal, {}, {}});
    }
    if (progress_ == nullptr) {
        progress_ = new TProgressWindow("Create Sonavirex file ...", "", this);
    }
    const std::string base = entryBase(selected_);
    progress_->setText(q(base + ".Sonavirex"));
    // The whole form stays disabled until the finish callback re-enables it.
    setEnabled(false);
    progress_->start(
        *worker_,
        [base](const TProgressWindow::Progress& progress) {
            // The job builds the container for base and returns its path on success or an error
            // message on failure.
            const bool ok = storage::createContainer(base, base, progress);
            return TProgressWindow::Outcome{ok, ok ? base + ".Sonavirex"
                                                   : "Can't create '" + base + ".Sonavirex'"};
        },
        [this](const TProgressWindow::Outcome& outcome) {
            setEnabled(true);
            if (!outcome.ok) {
                tip(outcome.message, true, 3000);
            }
            // The new container beside the loose files, which stay.
            listFolder(folder_);
        });
}

QMenu* TFormBrowser::buildContextMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    const bool has = selected_ >= 0;
    const std::string name = has ? stemOf(entries_[size_t(selected_)].name) : "";
    // "Play '%s'" and the like with the selected name; the plain word without one.
    const auto caption = [&](const char* plain, const char* before, const char* after) {
        // With "Scan3" selected the rename item reads "Rename 'Scan3' ..."; with nothing selected
        // it reads "Rename ...".
        return has ? QString::fromStdString(std::string(before) + "'" + name + "'" + after)
                   : QString(plain);
    };
    QAction* play =
        menu->addAction(caption("Play", "Play ", ""), this, [this] { playSelected(true); });
    play->setEnabled(has);
    QAction* open =
        menu->addAction(caption("Open", "Open ", ""), this, [this] { playSelected(false); });
    open->setEnabled(has);
    QAction* rename =
        menu->addAction(caption("Rename ...", "Rename ", " ..."), this, [this] { askRename(); });
    rename->setEnabled(has);
    QAction* remove =
        menu->addAction(caption("Delete", "Delete ", ""), this, [this] { deleteSelected(); });
    remove->setEnabled(has);
    QAction* copy = menu->addAction("Copy to Clipboard", this, [this] { copySelected(); });
    copy->setEnabled(has);
    menu->addAction("Open Folder (File Manager)", this,
                    [this] { QDesktopServices::openUrl(QUrl::fromLocalFile(q(folder_))); });
    QAction* convert =
        menu->addAction("Convert to Sonavirex file", this, [this] { convertSelected(); });
    // has is checked first so entries_ is indexed only with a valid selection.
    convert->setEnabled(has && !entries_[size_t(selected_)].container && !converting());
    QMenu* sort = menu->addMenu("Sort");
    // The numbers are the sort types passed to setSort and compared with sort_type_ to tick the
    // current one.
    const std::pair<const char*, int> kinds[] = {{"by Date", 2}, {"by Size", 3}, {"by Name", 1}};
    for (const auto& [text, kind] : kinds) {
        const int k = kind;
        // A sort choice keeps the current order; an order choice below keeps the current sort.
        QAction* action = sort->addAction(text, this, [this, k] { setSort(k, order_); });
        action->setCheckable(true);
        action->setChecked(sort_type_ == kind);
    }
    QMenu* order = sort->addMenu("Order");
    const std::pair<const char*, app::BrowserOrder> orders[] = {
        {"Ascending", app::BrowserOrder::Ascending}, {"Descending", app::BrowserOrder::Descending}};
    for (const auto& [text, value] : orders) {
        const app::BrowserOrder o = value;
        QAction* action = order->addAction(text, this, [this, o] { setSort(sort_type_, o); });
        action->setCheckable(true);
        action->setChecked(order_ == value);
    }
    QMenu* size = menu->addMenu("Thumbnail size");
    const std::pair<const char*, int> sizes[] = {
        {"Small", 0}, {"Normal", 1}, {"Medium", 2}, {"Large", 3}};
    for (const auto& [text, value] : sizes) {
        const int s = value;
        QAction* action = size->addAction(text, this, [this, s] { setThumbnailSize(s); });
        action->setCheckable(true);
        action->setChecked(thumbnail_size_ == value);
        // Medium (2) is built but hidden, so it can be ticked only when set elsewhere through
        // setThumbnailSize.
        action->setVisible(value != 2);
    }
    return menu;
}

} // namespace sonavirex::ui
