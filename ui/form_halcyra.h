#pragma once

// The main window: the map over the camera picture with its dB scale, the
// real-time and record buttons, the menus, the status bar with the session
// description and the CPU and FIFO meters, the notification tips, the
// initialisation window and the console. It shows the session controller's
// state and forwards input; the controller owns every transition.
//
// The controller's mailbox wakes the window through a queued call; a 25 ms
// timer runs its tick. The window's thread never waits (it is marked so, and
// every platform wait on it is reported): each controller call returns at
// once and the transitions run on the controller's worker. While one runs,
// the buttons are disabled and keys wait their turn.

#include "app/live/comment_scheduler.h"
#include "app/live/live_session.h"
#include "app/session/session_ports.h"
#include "ui/tick_gap_meter.h"

#include <QMainWindow>
#include <QTimer>
#include <memory>
#include <string>

class QAction;
class QLabel;
class QToolButton;

namespace sonavirex::ui {

class TCommentBalloons;
class TConsoleView;
class TFormComments;
class TDbScale;
class TFormInit;
class TListeningPanel;
class TLoadMeter;
class TProcessorButton;
class TMapInteraction;
class TMapView;
class TNotificationTips;
class TPlaybackPanel;
class TProjectOpenMenu;
class TRenderControls;
class TProjectConvertCommand;
class FirmwareUpdateWindow;

class TFormHalcyra : public QMainWindow, private app::NotifierPort, private app::DialogsPort {
    Q_OBJECT
public:
    static constexpr int kMinClientWidth = 1024;
    static constexpr int kMinClientHeight = 640;
    static constexpr int kMainTimerMs = 25;
    static constexpr const char* kThreadName = "window";

    // clock: null for the steady clock.
    explicit TFormHalcyra(const app::LiveSessionOptions& options, app::ClockPort* clock = nullptr,
                          QWidget* parent = nullptr);
    ~TFormHalcyra() override;

    // The start-up chain; call once the window is shown.
    void startSession();

    app::LiveSession& session() { return *session_; }
    app::SessionController& controller() { return session_->controller(); }
    TMapView& mapView() { return *map_view_; }
    TMapInteraction& mapInteraction() { return *map_interaction_; }
    TRenderControls& renderControls() { return *render_controls_; }
    TProcessorButton& processorButton() { return *processor_; }
    TConsoleView& console() { return *console_; }
    TFormInit& initWindow() { return *init_; }
    const TNotificationTips& tips() const { return *tips_; }
    QToolButton& realTimeButton() { return *play_; }
    QToolButton& recordButton() { return *record_; }
    TListeningPanel& listeningPanel() { return *listening_; }
    QString statusText() const;
    // Opens a project (command line, hand-over); the outcome shows as a tip.
    void openProject(const std::string& path);
    TProjectOpenMenu& projectMenu() { return *project_menu_; }
    QString recordTimeText() const;
    TCommentBalloons& balloons() { return *balloons_; }
    TFormComments* commentsForm() { return comments_form_; }
    // Playback of the open project (shown in place of the live map).
    TPlaybackPanel& playback() { return *playback_; }
    TProjectConvertCommand& convertCommand() { return *convert_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // NotifierPort (the controller calls these on this thread).
    void tip(app::TipSlot slot, app::TipIcon icon, const std::string& text,
             int display_ms) override;
    void beep() override;
    void mapReady() override;
    void controlsChanged() override;
    void engineProgress(int percent) override;
    // DialogsPort.
    bool askYesNo(const std::string& caption, const std::string& text) override;

    void buildMenus();
    void buildStatusBar();
    void onWakeup();
    void onMainTimer();
    void refreshControls();
    void refreshMeters();
    // The open project's name and duration in the caption and the status bar.
    void refreshProjectCaption();
    void refreshReceiveLosses();
    void logTickGap();

    std::unique_ptr<app::LiveSession> session_;
    TMapView* map_view_ = nullptr;
    TMapInteraction* map_interaction_ = nullptr; // child of the map view
    TDbScale* db_scale_ = nullptr;
    TRenderControls* render_controls_ = nullptr;
    TConsoleView* console_ = nullptr;
    TFormInit* init_ = nullptr;
    QToolButton* play_ = nullptr;
    QToolButton* record_ = nullptr;
    TListeningPanel* listening_ = nullptr;
    std::string shown_project_;
    QLabel* status_ = nullptr;
    TProjectOpenMenu* project_menu_ = nullptr;
    std::unique_ptr<TProjectConvertCommand> convert_; // its worker goes after the no-wait mark
    TPlaybackPanel* playback_ = nullptr;
    FirmwareUpdateWindow* firmware_ = nullptr; // the question and progress of an update
    engine::EngineSettings playback_settings_; // the settings a project plays with
    bool live_off_since_project_ = false;      // real time was seen stopped since the opening
    TLoadMeter* cpu_meter_ = nullptr;
    TProcessorButton* processor_ = nullptr;
    QLabel* mapped_by_ = nullptr;
    TLoadMeter* fifo_meter_ = nullptr;
    QLabel* receive_losses_ = nullptr; // audio gaps; all receive losses in its tool tip
    QLabel* record_time_ = nullptr;    // "REC mm:ss / limit" while recording
    std::string shown_losses_;         // the text last shown there
    bool was_running_ = false;         // real time ran at the last refresh
    std::unique_ptr<TNotificationTips> tips_;
    std::unique_ptr<TCommentBalloons> balloons_;
    std::unique_ptr<app::CommentScheduler> comment_scheduler_;
    TFormComments* comments_form_ = nullptr; // child of the window, made when first shown
    QTimer main_timer_;
    bool close_requested_ = false;
    TickGapMeter tick_gap_;
    bool tick_gap_logged_ = false;
};

} // namespace sonavirex::ui
