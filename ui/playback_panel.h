#pragma once

// Playback of an open project in the main window: the map of the record
// (drawn over black), the playback bar, the Play/Pause button, the time
// counter and the time-scale choice, and the keys (Left/Right step, Ctrl+Left/
// Ctrl+Right the user delay, F3/F4 the time counter). The panel owns the
// player (its own worker reads and analyses the record) and the transport;
// every call from here returns at once, and poll() (the panel's 25 ms
// timer) shows what the worker did since.

#include "app/live/comment_scheduler.h"
#include "app/live/overlay_frame.h"
#include "app/playback/playback_player.h"
#include "app/playback/playback_transport.h"
#include "app/playback/segment_export_job.h"
#include "app/playback/segment_gate.h"
#include "app/playback/segment_list.h"
#include "app/playback/segment_menu.h"
#include "app/playback/user_video_delay.h"
#include "ui/map_surface.h"

#include <QImage>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QToolButton;

namespace sonavirex::ui {

class TCommentBalloons;
class TFormTrackBarPlay;
class TPlaybackMapInteraction;

// The record's map over its video picture (or over black), drawn as the
// live map is: zoom, pan, calibration and the markers.
class TPlaybackMapView : public TMapSurface {
    Q_OBJECT
public:
    TPlaybackMapView(const app::PlaybackPlayer& player, QWidget* parent);
    ~TPlaybackMapView() override;
    // Takes the player's latest map and video picture and composes them.
    void refresh() override;
    // The array level drawn into the picture's top right corner ("" none).
    void setLevelText(std::string text) { level_text_ = std::move(text); }
    // The video picture under the map (empty for a project without video).
    const app::VideoPicture& picture() const { return picture_; }

private:
    const app::PlaybackPlayer& player_;
    engine::MapValuesCopy map_; // the last map the player published
    app::VideoPicture picture_;
    std::string level_text_;
};

class TPlaybackPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr double kNoCounterMark = -1000.0;
    static constexpr int kDelayTipMs = 750;

    static constexpr int kNoticeMs = 3000;

    using ShowTip = std::function<void(const std::string& text, int display_ms)>;

    // window: where the keys are added (as actions with shortcuts).
    TPlaybackPanel(QWidget& window, ShowTip show_tip, QWidget* parent);
    ~TPlaybackPanel() override;

    // A project was opened: played from here with the window's settings.
    void load(const std::string& path, const engine::EngineSettings& settings);
    void unload();
    // Other acoustic settings: while paused the map at the current position
    // is computed again; a play is paused first.
    void changeSettings(const engine::EngineSettings& settings);

    static constexpr int kPollMs = 25;

    // The panel's 25 ms timer (running while a project is loaded): completes steps, follows the
    // worker's position and maps, notices the end of the record. now: ticks of the window's clock.
    void poll(int64_t now);

    // Play (from the bar's position) or Pause, as the button.
    void togglePlay(int64_t now);
    void stepForward(int64_t now);
    void stepBack(int64_t now);
    void seekToBar(uint32_t units, int64_t now);
    void setTimeScale(double factor, int64_t now);
    void stepUserDelay(int direction);
    // The advanced dialog's "VideoDelay[ms]:" (a magnitude above the limit is ignored).
    bool setUserDelay(int milliseconds);
    void resetCounter();
    void hideCounter();

    // The pop-up menu of the picture and the bar, built for the state and
    // the position now (the segment commands and the time counter).
    QMenu& contextMenu();
    // The segment commands and the time counter, added to a menu (the
    // picture's menu has them after the map's own items).
    void addSegmentItems(QMenu& menu);
    // The map pointer on the record's map.
    TPlaybackMapInteraction& mapInteraction() { return *interaction_; }
    void runSegmentCommand(app::SegmentCommand command);
    const app::SegmentList& segments() const { return segments_; }
    // Exports the marked segments of the open project to target (".Sonavirex"
    // added when missing) on the export's worker; false when not possible now
    // (no segments, not paused, an export running). The result is notified.
    bool exportSegmentsTo(const std::string& target);
    const app::SegmentExportJob& exportJob() const { return export_; }
    // The last export's notice ("" before the first).
    const std::string& lastExportNotice() const { return export_notice_; }
    // "NAME (duration)" of the project open for playback, "" when none.
    std::string openProjectText() const;
    // Called when a project finished opening or was closed.
    void setProjectChangedHandler(std::function<void()> handler) {
        project_changed_ = std::move(handler);
    }

    // The open project's comments: added at the playback position (false
    // while no project is open), shown as balloons over the map at their
    // times, saved back when the project closes or on saveComments().
    bool addComment(const std::u16string& text, float x, float y);
    void saveComments();
    // Playback moves to a comment's start (the comments list).
    void seekToComment(uint32_t start_ms);
    // The playback position in ms (negative while no project is open). Any thread.
    int64_t position_ms() const { return position_ms_.load(std::memory_order_acquire); }
    storage::CommentStore& comments() { return player_.commentStore(); }
    TCommentBalloons& balloons() { return *balloons_; }
    // Shows the outcome of a comments save (also after the project closed:
    // the window's timer calls this).
    void followCommentSaves();

    app::PlaybackPlayer& player() { return player_; }
    const app::PlaybackTransport& transport() const { return transport_; }
    TFormTrackBarPlay& bar() { return *bar_; }
    TPlaybackMapView& mapView() { return *view_; }
    QLabel& counter() { return *counter_; }
    QComboBox& timeScaleBox() { return *scale_; }
    const app::UserVideoDelay& userDelay() const { return delay_; }
    // The player's map count when the view last took a map.
    uint64_t shownMaps() const { return shown_maps_; }
    // The map count at the last seek, and the ticks the seek was asked at.
    uint64_t mapsAtSeek() const { return maps_at_seek_; }
    int64_t seekAskedAt() const { return seek_asked_at_; }

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void segmentsChanged();
    void followSegmentEnd(int64_t now);
    void addKey(QWidget& window, const char* name, const QKeySequence& key,
                const std::function<void()>& run);
    void refreshControls();
    void refreshCounter(double position_s);
    int64_t now() const;
    void refreshBarComments();

    app::PlaybackPlayer player_;
    app::PlaybackTransport transport_{player_};
    app::UserVideoDelay delay_;
    ShowTip show_tip_;
    TPlaybackMapView* view_ = nullptr;
    TPlaybackMapInteraction* interaction_ = nullptr; // child of the view, deleted first
    TFormTrackBarPlay* bar_ = nullptr;
    QToolButton* play_ = nullptr;
    QLabel* counter_ = nullptr;
    QComboBox* scale_ = nullptr;
    std::vector<QAction*> keys_;
    QTimer poll_timer_;
    bool loading_ = false;
    uint64_t shown_maps_ = 0;
    uint64_t shown_pictures_ = 0;
    uint64_t seen_segment_ends_ = 0;
    app::SegmentList segments_;
    std::string path_;
    std::function<void()> project_changed_;
    void followExport();
    QLabel* export_status_ = nullptr;
    std::string export_name_;
    std::string export_notice_;
    uint64_t seen_exports_ = 0;
    // Last but the worker-owning members: its worker is stopped first.
    app::SegmentExportJob export_;
    QMenu* menu_ = nullptr;
    uint64_t seen_ends_ = 0;
    double counter_mark_s_ = 0.0;
    uint64_t maps_at_seek_ = 0;
    int64_t seek_asked_at_ = 0;
    std::atomic<int64_t> position_ms_{-1}; // written by the window thread, read by the scheduler
    uint64_t seen_comment_saves_ = 0;
    int shown_comment_changes_ = -1;
    // Over the player's store, on the map view: go before the player.
    std::unique_ptr<TCommentBalloons> balloons_;
    std::unique_ptr<app::CommentScheduler> scheduler_;
};

} // namespace sonavirex::ui
