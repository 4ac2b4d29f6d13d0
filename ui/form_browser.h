#pragma once

// The project browser: a page of the main window shown in place of the
// acoustic view. A custom-painted grid of thumbnails with their recording
// data and a scroll bar beside it; a side panel with the play, record and
// video-export folders (with their histories), their free space and write
// state, and the subfolders of the shown folder. The context menu plays,
// opens, renames, deletes, copies to the clipboard, shows the folder in the
// file manager, converts a loose project into a container, sorts, and sets
// the thumbnail size. Listing, order, geometry, texts and the file work are
// the Qt-free app/browser; this page draws them and forwards input.

#include "app/browser/browser_entry.h"
#include "app/browser/browser_grid.h"
#include "platform/serial_worker.h"

#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QComboBox;
class QImage;
class QLabel;
class QListWidget;
class QMenu;
class QScrollBar;

namespace sonavirex::ui {

class TBrowserGrid;
class TProgressWindow;

class TFormBrowser : public QWidget {
    Q_OBJECT
public:
    struct Folders {
        std::string play;
        std::string record;
        std::string exports;
        std::string histories; // where "Play.HTR", "Record.HTR" and "Export.HTR" live
        std::string cache;     // where containers' thumbnails and settings are extracted
    };
    // The project chosen: its full path (with extension) and play (true) or open.
    using OpenHandler = std::function<void(const std::string& path, bool play)>;
    using TipHandler = std::function<void(const std::string& text, bool warning, int ms)>;
    // The open project's path ("" none): it is not renamed or deleted.
    using OpenProject = std::function<std::string()>;
    // Asks a yes/no question (caption, text); tests answer it.
    using Question = std::function<bool(const std::string& caption, const std::string& text)>;

    TFormBrowser(Folders folders, QWidget* parent = nullptr);
    ~TFormBrowser() override;

    void setOpenHandler(OpenHandler handler) { open_ = std::move(handler); }
    void setTipHandler(TipHandler handler) { tip_ = std::move(handler); }
    void setOpenProject(OpenProject current) { open_project_ = std::move(current); }
    void setQuestion(Question question) { question_ = std::move(question); }

    // Lists the play folder, or (records) the record folder newest first.
    void showBrowser(bool records);
    // Stores the folder boxes' histories and hides the page.
    void hideBrowser();
    void listFolder(const std::string& folder);

    const std::string& shownFolder() const { return folder_; }
    const std::vector<app::BrowserEntry>& entries() const { return entries_; }
    int selected() const { return selected_; }
    void select(int index);
    void selectName(const std::string& name);
    std::string selectedPath() const;
    app::GridLayout gridLayout() const;
    int topRow() const { return top_row_; }
    void setSort(int sort_type, app::BrowserOrder order);
    void setThumbnailSize(int size);
    int thumbnailSize() const { return thumbnail_size_; }

    // The menu's commands on the selection.
    void playSelected(bool play);
    void deleteSelected();
    // The rename dialog's outcome: new name without extension.
    bool renameSelected(const std::string& new_name);
    // Shows the modal rename dialog.
    void askRename();
    bool copySelected();
    void convertSelected();
    bool converting() const;
    // The context menu for the current selection (caller owns it).
    QMenu* buildContextMenu(QWidget* parent);

    QComboBox& playFolderBox() { return *play_box_; }
    QComboBox& recordFolderBox() { return *record_box_; }
    QComboBox& exportFolderBox() { return *export_box_; }
    QLabel& playSpaceLabel() { return *play_space_; }
    QListWidget& folderList() { return *folder_list_; }
    QScrollBar& scrollBar() { return *scroll_; }
    QWidget& grid();

    // Grid painting helpers (the grid widget calls these).
    const QImage* thumbnailOf(int index);

    // The free-space line of a folder box: "Free space %s [%s]" ("free space" for export).
    static std::string freeSpaceText(const std::string& folder, bool export_folder);

private:
    void relayout();
    void fillFolderList();
    void applyFolderBox(QComboBox& box, int which);
    void tip(const std::string& text, bool warning, int ms);
    std::string entryBase(int index) const;

    Folders folders_;
    std::string folder_;
    std::vector<app::BrowserEntry> entries_;
    std::vector<app::BrowserEntry> folder_entries_;
    int sort_type_ = 2;
    app::BrowserOrder order_ = app::BrowserOrder::Descending;
    int thumbnail_size_ = 1;
    int selected_ = -1;
    int top_row_ = 0;
    bool listing_ = false;
    std::map<std::string, std::unique_ptr<QImage>> thumbnails_; // by file name; null: none
    OpenHandler open_;
    TipHandler tip_;
    OpenProject open_project_;
    Question question_;
    TBrowserGrid* grid_ = nullptr;
    QScrollBar* scroll_ = nullptr;
    QComboBox* play_box_ = nullptr;
    QComboBox* record_box_ = nullptr;
    QComboBox* export_box_ = nullptr;
    QLabel* play_space_ = nullptr;
    QLabel* record_space_ = nullptr;
    QLabel* export_space_ = nullptr;
    QLabel* empty_ = nullptr;
    QListWidget* folder_list_ = nullptr;
    TProgressWindow* progress_ = nullptr;
    std::unique_ptr<platform::SerialWorker> worker_;
};

} // namespace sonavirex::ui
