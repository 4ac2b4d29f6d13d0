/*
 * Runs playback of an open project on the window thread. Commands from the button, keys, bar and
 * menus go to the transport and player and return at once. poll(), every 25 ms while a project is
 * loaded, finishes a load and picks up record ends, segment ends, export progress and comment
 * saves by comparing the player's counters with the last values seen; it then updates the bar,
 * counter and map view. The position is published through an atomic for the comment scheduler's
 * thread, whose balloon changes come back by queued calls. Segment commands edit the list, then
 * segmentsChanged() hands it to the player and the bar.
 */
#include "ui/playback_panel.h"

#include "app/playback/duration_text.h"
#include "app/playback/time_scale_table.h"
#include "platform/tick_clock.h"
#include "ui/comment_balloons.h"
#include "ui/form_track_bar_play.h"
#include "ui/owned_helpers.h"
#include "ui/playback_map_interaction.h"

#include <QAction>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include <filesystem>

namespace sonavirex::ui {

TPlaybackMapView::TPlaybackMapView(const app::PlaybackPlayer& player, QWidget* parent)
    : TMapSurface(parent), player_(player) {
    setObjectName("PlaybackMapView");
}

TPlaybackMapView::~TPlaybackMapView() {
    deleteHelperChildren(*this);
}

void TPlaybackMapView::refresh() {
    // Copies the player's most recently published map, whether or not it is shown.
    map_.takeLatest(player_.publishedMap());
    // A failed copy empties the picture, so have_picture is false and frame_ gets nullptr (the map
    // over black); time_s -1 marks no picture.
    if (!player_.video().copyPicture(picture_)) {
        picture_.bgr.clear();
        picture_.width = 0;
        picture_.height = 0;
        picture_.time_s = -1.0;
    }
    const bool have_picture = !picture_.bgr.empty();
    // With neither a shown map nor a picture, compose() is not called and the view keeps what it
    // drew last.
    if (!map_.values().shown() && !have_picture) {
        return;
    }
    // Transparency comes from the player's render state, the same state the map pointer reaches
    // through renderState().
    const int alpha = player_.renderState().transparency.load(std::memory_order_relaxed);
    // If assign refuses the picture and map, the level text is not set and nothing is composed.
    if (!frame_.assign(have_picture ? picture_.bgr.data() : nullptr, picture_.width,
                       picture_.height, map_.values(), alpha)) {
        return;
    }
    frame_.setLevelText(level_text_);
    compose();
}

TPlaybackPanel::TPlaybackPanel(QWidget& window, ShowTip show_tip, QWidget* parent)
    : QWidget(parent), show_tip_(std::move(show_tip)) {
    setObjectName("PlaybackPanel");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // player_ is the first member, so it is fully built before the view keeps a reference to it.
    view_ = new TPlaybackMapView(player_, this);
    // Not owned by a Qt parent here: the destructor deletes it explicitly, before the view.
    interaction_ = new TPlaybackMapInteraction(*view_, player_);
    // Tips from the map pointer show for kNoticeMs, 3000 ms.
    interaction_->setTipHandler([this](const std::string& text) { show_tip_(text, kNoticeMs); });
    // The map's own context menu ends with the same segment items as the panel's menu.
    interaction_->setMenuExtender([this](QMenu& menu) { addSegmentItems(menu); });
    bar_ = new TFormTrackBarPlay(this);
    // The bar reports a seek in its own units; seekToBar lets the transport map them to a time.
    bar_->setSeekHandler([this](uint32_t units) { seekToBar(units, now()); });
    auto* row = new QHBoxLayout;
    play_ = new QToolButton(this);
    play_->setObjectName("PlaybackPlayPause");
    play_->setText("Play");
    play_->setFocusPolicy(Qt::NoFocus);
    connect(play_, &QToolButton::clicked, this, [this] { togglePlay(now()); });
    counter_ = new QLabel(this);
    counter_->setObjectName("PlaybackTimeCounter");
    scale_ = new QComboBox(this);
    scale_->setObjectName("PlaybackTimeScale");
    scale_->setFocusPolicy(Qt::NoFocus);
    // Each step's factor is kept as item data, so a choice reads the factor back rather than the
    // label.
    for (const app::TimeScaleStep& step : app::timeScaleSteps()) {
        scale_->addItem(step.label, step.factor);
    }
    // activated fires only on a user's choice, not on setCurrentIndex in setTimeScale, so syncing
    // the box there does not come back here.
    connect(scale_, &QComboBox::activated, this,
            [this](int index) { setTimeScale(scale_->itemData(index).toDouble(), now()); });
    row->addWidget(play_);
    row->addWidget(counter_, 1);
    export_status_ = new QLabel(this);
    export_status_->setObjectName("PlaybackExportStatus");
    export_status_->hide();
    row->addWidget(export_status_);
    row->addWidget(scale_);
    column->addWidget(view_, 1);
    column->addWidget(bar_);
    column->addLayout(row);

    // The keys are window-wide shortcuts; refreshControls enables them only while a project is
    // open.
    addKey(window, "ActionStepForward", QKeySequence(Qt::Key_Right),
           [this] { stepForward(now()); });
    addKey(window, "ActionStepBack", QKeySequence(Qt::Key_Left), [this] { stepBack(now()); });
    addKey(window, "ActionDelayLater", QKeySequence(Qt::CTRL | Qt::Key_Right),
           [this] { stepUserDelay(+1); });
    addKey(window, "ActionDelayEarlier", QKeySequence(Qt::CTRL | Qt::Key_Left),
           [this] { stepUserDelay(-1); });
    addKey(window, "ActionCounterReset", QKeySequence(Qt::Key_F3), [this] { resetCounter(); });
    addKey(window, "ActionCounterHide", QKeySequence(Qt::Key_F4), [this] { hideCounter(); });
    // Started by load() and stopped by unload().
    poll_timer_.setInterval(kPollMs);
    connect(&poll_timer_, &QTimer::timeout, this, [this] { poll(now()); });

    // The project's comments over the record's map, shown by the scheduler
    // (its own thread) at the playback position, made on this thread.
    balloons_ = std::make_unique<TCommentBalloons>(*view_, player_.commentStore());
    // The balloons and the scheduler both read position_ms(), which stays negative while no
    // project is open.
    balloons_->setPosition([this] { return position_ms(); });
    scheduler_ = std::make_unique<app::CommentScheduler>(
        player_.commentStore(), [this] { return position_ms(); },
        [this](const app::BalloonChanges& changes) {
            // The scheduler calls from its own thread. The changes are copied into a queued call,
            // so apply runs on the panel's thread.
            QMetaObject::invokeMethod(
                this, [this, changes] { balloons_->apply(changes); }, Qt::QueuedConnection);
        });
    // A balloon the user closes is dropped from the scheduler by its key.
    balloons_->setClosedHandler([this](uint64_t key) { scheduler_->forget(key); });
    // Started only after every handler above is in place.
    scheduler_->start();
    // The transport starts with no record, so the button, time scale and keys begin disabled.
    refreshControls();
}

TPlaybackPanel::~TPlaybackPanel() {
    delete interaction_; // it unhooks itself from the view, which is still whole here
    interaction_ = nullptr;
    // The scheduler's thread reads the store and reports here: it ends first.
    scheduler_.reset();
    // The balloons are released only once the scheduler's thread, which queues calls into them, is
    // gone.
    balloons_.reset();
}

void TPlaybackPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The balloons are laid out again for the panel's new size.
    balloons_->relayout();
}

bool TPlaybackPanel::addComment(const std::u16string& text, float x, float y) {
    // position_ms() is -1 from load() until the first poll that sees an open record, so a comment
    // added in that gap is refused.
    const int64_t at = position_ms();
    if (at < 0 || !player_.loaded()) {
        return false;
    }
    storage::CommentItem item;
    item.text = text;
    item.x = x;
    item.y = y;
    // The start time is stored as milliseconds; at is not negative here, so the cast keeps its
    // value.
    player_.commentStore().add(item, static_cast<uint32_t>(at));
    // The bar shows the new comment now, without waiting for poll to notice the store's change
    // count.
    refreshBarComments();
    return true;
}

void TPlaybackPanel::saveComments() {
    player_.saveComments();
}

void TPlaybackPanel::seekToComment(uint32_t start_ms) {
    if (transport_.state() == app::PlaybackState::NoRecord) {
        return;
    }
    // Example: start_ms 90500 gives 90.5 s, then bar units against the record's duration.
    seekToBar(app::positionUnitsOf(start_ms / 1000.0, transport_.duration_s()), now());
}

void TPlaybackPanel::followCommentSaves() {
    uint64_t count = 0;
    const std::string notice = player_.commentsNotice(count);
    // The notice shows only when the save count has moved since the last call, so each save's
    // outcome appears once.
    if (count != seen_comment_saves_) {
        seen_comment_saves_ = count;
        show_tip_(notice, kNoticeMs);
    }
}

void TPlaybackPanel::refreshBarComments() {
    const storage::CommentStore& store = player_.commentStore();
    // The count is read before the spans are built. An edit made after that still differs from
    // shown_comment_changes_, so the next poll redraws. The initial -1 never matches a real count.
    const int changes = store.changeCount();
    std::vector<TFormTrackBarPlay::Comment> comments;
    for (const app::PlaybackPlayer::CommentSpan& span : player_.comments()) {
        comments.push_back({span.start_s, span.end_s});
    }
    shown_comment_changes_ = changes;
    bar_->setComments(std::move(comments));
}

void TPlaybackPanel::addKey(QWidget& window, const char* name, const QKeySequence& key,
                            const std::function<void()>& run) {
    auto* action = new QAction(this);
    action->setObjectName(name);
    action->setShortcut(key);
    action->setShortcutContext(Qt::WindowShortcut);
    connect(action, &QAction::triggered, this, run);
    window.addAction(action);
    keys_.push_back(action);
}

int64_t TPlaybackPanel::now() const {
    return platform::steadyTicks();
}

void TPlaybackPanel::load(const std::string& path, const engine::EngineSettings& settings) {
    // The position is invalidated first, so the scheduler sees no open project while the record
    // changes.
    position_ms_.store(-1, std::memory_order_release);
    transport_.closed();
    path_ = path;
    // The user delay is applied before load, so the new record starts with it.
    player_.setUserVideoDelay(delay_.seconds());
    player_.load(path, settings);
    // loading_ makes poll watch for the player to become idle.
    loading_ = true;
    // The end, map and segment-end counters are taken as baselines, so events from the previous
    // record are not acted on for this one.
    shown_maps_ = player_.mapCount();
    seen_ends_ = player_.endCount();
    counter_mark_s_ = 0.0;
    seen_segment_ends_ = player_.segmentEndCount();
    // The new record starts with no segments; segmentsChanged() pushes the empty list to the
    // player and the bar.
    segments_.removeAll();
    segmentsChanged();
    bar_->setComments({});
    bar_->setPosition(0, 0);
    poll_timer_.start();
    refreshControls();
}

void TPlaybackPanel::unload() {
    position_ms_.store(-1, std::memory_order_release);
    path_.clear();
    transport_.closed();
    player_.unload();
    poll_timer_.stop();
    loading_ = false;
    refreshControls();
    // Closing notifies the handler at once. Opening notifies it from poll, once loading ends.
    if (project_changed_) {
        project_changed_();
    }
}

void TPlaybackPanel::changeSettings(const engine::EngineSettings& settings) {
    transport_.pause();
    player_.setSettings(settings);
    refreshControls();
}

void TPlaybackPanel::poll(int64_t now) {
    // While the player works, each poll redraws the controls, so the counter shows the rebuild's
    // percent.
    if (loading_ && !player_.idle()) {
        refreshControls(); // the rebuild's progress
    }
    // The first idle poll after load() ends loading. On success, the transport opens with the
    // duration and the factor chosen in the box, and the bar gets the duration, level curve and
    // comments.
    if (loading_ && player_.idle()) {
        loading_ = false;
        if (player_.loaded()) {
            transport_.opened(player_.duration_s(), scale_->currentData().toDouble());
            bar_->setDuration(player_.duration_s());
            float maximum = 0.0f;
            const std::vector<float> levels = player_.levels(maximum);
            bar_->loadLevelCurve(levels.data(), levels.size(), maximum);
            refreshBarComments();
        } else {
            // On failure the record stays closed and the player's error is shown as a tip.
            show_tip_("The record cannot be played: " + player_.loadError(), kNoticeMs);
        }
        refreshControls();
        if (project_changed_) {
            project_changed_();
        }
    }
    // The transport is ticked on every poll, whatever else happened.
    transport_.tick(now);
    // A new record end pauses only while Playing; an end seen while paused just moves the
    // baseline.
    if (player_.endCount() != seen_ends_) {
        seen_ends_ = player_.endCount();
        if (transport_.state() == app::PlaybackState::Playing) {
            transport_.endReached();
            player_.pauseAudio();
            refreshControls();
        }
    }
    followSegmentEnd(now);
    followExport();
    followCommentSaves();
    // With no open record there is no position: it is stored as -1 and nothing else is updated.
    if (transport_.state() == app::PlaybackState::NoRecord) {
        position_ms_.store(-1, std::memory_order_release);
        return;
    }
    const double position = player_.audioPosition_s();
    // Rounded to ms: 12.3456 s becomes 12346.
    position_ms_.store(std::llround(position * 1000.0), std::memory_order_release);
    if (player_.commentStore().changeCount() != shown_comment_changes_) {
        refreshBarComments(); // an edit in a balloon or the list
    }
    bar_->setPosition(app::positionUnitsOf(position, transport_.duration_s()), now);
    refreshCounter(position);
    const uint64_t pictures = player_.video().pictureCount();
    // The view is rebuilt only when the player has published a new map or a new video picture
    // since the last refresh.
    if (player_.mapCount() != shown_maps_ || pictures != shown_pictures_) {
        shown_maps_ = player_.mapCount();
        shown_pictures_ = pictures;
        view_->refresh();
    }
}

std::string TPlaybackPanel::openProjectText() const {
    // Empty while no record is open. Otherwise the file name without folder or extension, followed
    // by the duration rounded to whole seconds in parentheses.
    if (transport_.state() == app::PlaybackState::NoRecord || path_.empty()) {
        return {};
    }
    return std::filesystem::path(path_).stem().string() + " (" +
           app::durationText((long long)(std::lround(transport_.duration_s()))) + ")";
}

bool TPlaybackPanel::exportSegmentsTo(const std::string& target) {
    // Exporting needs a paused record and at least one segment.
    if (transport_.state() != app::PlaybackState::Paused || segments_.count() == 0) {
        return false;
    }
    const std::filesystem::path file = app::withContainerExtension(target);
    // Comments edited here and not saved yet go into the export as they stand.
    std::optional<std::vector<storage::CommentItem>> comments;
    // The store's items are passed only when the change count is above zero; otherwise the export
    // gets no comment list.
    if (player_.commentStore().changeCount() > 0) {
        comments = player_.commentStore().items();
    }
    // If the job does not start (for example one is already running), the status label and name
    // stay as they were.
    if (!export_.start(path_, segments_, file, std::move(comments))) {
        return false;
    }
    export_name_ = file.string();
    export_status_->setText(
        QString("Export Segments to '%1'").arg(QString::fromStdString(export_name_)));
    export_status_->show();
    return true;
}

void TPlaybackPanel::followExport() {
    // While the job runs, each poll refreshes the percent in the status label.
    if (export_.running()) {
        export_status_->setText(QString("Export Segments to '%1' %2%")
                                    .arg(QString::fromStdString(export_name_))
                                    .arg(export_.percent()));
    }
    // finished() is compared with the last value seen, so each completed export is reported once.
    if (export_.finished() == seen_exports_) {
        return;
    }
    seen_exports_ = export_.finished();
    export_status_->hide();
    const app::SegmentExportResult result = export_.result();
    // The name always carries the container's extension (withContainerExtension).
    const std::string base = std::filesystem::path(export_name_).replace_extension().string();
    export_notice_ = result.ok ? "Export to '" + base + ".Sonavirex' successful!"
                               : "Export to '" + base + ".Sonavirex' failed!\n" + result.message;
    show_tip_(export_notice_, kNoticeMs);
}

// Segment playback stopped outside the segments: on at the next one, or stay.
void TPlaybackPanel::followSegmentEnd(int64_t now) {
    // Each new segment end is consumed even when not playing, so a stale one cannot act later.
    if (player_.segmentEndCount() == seen_segment_ends_) {
        return;
    }
    seen_segment_ends_ = player_.segmentEndCount();
    if (transport_.state() != app::PlaybackState::Playing) {
        return;
    }
    // Pauses first. A next start of 4200 ms resumes at 4.2 s; a negative value means no next
    // segment, and playback stays paused.
    transport_.pause();
    const int64_t next_ms = player_.nextSegmentStart_ms();
    if (next_ms >= 0) {
        transport_.play(double(next_ms) / 1000.0, app::PlayKind::Absolute, false, now);
    }
    refreshControls();
}

void TPlaybackPanel::segmentsChanged() {
    // The player gets the segment times and the preview-only flag; the bar draws the list itself.
    player_.setSegments(app::segmentsOf(segments_), segments_.previewOnly());
    bar_->setSegments(segments_);
}

QMenu& TPlaybackPanel::contextMenu() {
    // Created once, owned by the panel, then cleared and rebuilt on each call, so the items match
    // the state and position now.
    if (menu_ == nullptr) {
        menu_ = new QMenu(this);
        menu_->setObjectName("PlaybackMenu");
    }
    menu_->clear();
    addSegmentItems(*menu_);
    return *menu_;
}

void TPlaybackPanel::addSegmentItems(QMenu& menu) {
    const double at = player_.audioPosition_s();
    // Opening the menu while paused with a full list shows the list-full tip before the items.
    if (transport_.state() == app::PlaybackState::Paused && segments_.full()) {
        show_tip_(app::SegmentList::fullTip(), kNoticeMs);
    }
    // The context carries the state, the position, and whether no export is running.
    const app::SegmentMenuContext context{transport_.state(), at, !export_.running()};
    for (const app::SegmentMenuItem& item : app::segmentMenuItems(segments_, context)) {
        if (item.separatorBefore) {
            menu.addSeparator();
        }
        QAction* action = menu.addAction(QString::fromStdString(item.caption));
        action->setEnabled(item.enabled);
        action->setCheckable(item.checkable);
        action->setChecked(item.checked);
        // The command is copied into the slot, so each item runs its own command.
        const app::SegmentCommand command = item.command;
        connect(action, &QAction::triggered, this, [this, command] { runSegmentCommand(command); });
    }
}

void TPlaybackPanel::contextMenuEvent(QContextMenuEvent* event) {
    contextMenu().popup(event->globalPos());
}

void TPlaybackPanel::runSegmentCommand(app::SegmentCommand command) {
    // Every segment edit except Preview needs a paused record; while playing they do nothing.
    const bool paused = transport_.state() == app::PlaybackState::Paused;
    const double at = player_.audioPosition_s();
    switch (command) {
    case app::SegmentCommand::AddStart:
        // A start added at the position also resets the counter there. A refused start while
        // paused shows the list-full tip.
        if (paused && segments_.addStart(at)) {
            resetCounter();
        } else if (paused) {
            show_tip_(app::SegmentList::fullTip(), kNoticeMs);
        }
        break;
    case app::SegmentCommand::AddEnd:
        if (paused) {
            segments_.addEnd(at);
        }
        break;
    case app::SegmentCommand::RemoveCurrent:
        // Removing the segment at the position also hides the counter's elapsed time.
        if (paused && segments_.removeAt(at)) {
            hideCounter();
        }
        break;
    case app::SegmentCommand::RemoveAll:
        if (paused) {
            segments_.removeAll();
        }
        break;
    case app::SegmentCommand::Preview:
        segments_.setPreviewOnly(!segments_.previewOnly());
        break;
    case app::SegmentCommand::Export:
        if (paused && segments_.count() > 0) {
            const QString chosen = QFileDialog::getSaveFileName(
                this, "Export as Sonavirex file",
                QString::fromStdString(app::suggestedExportTarget(path_).string()),
                "Sonavirex files (*.Sonavirex)");
            if (!chosen.isEmpty()) {
                exportSegmentsTo(chosen.toStdString());
            }
        }
        // Export and the counter commands leave the list untouched, so they return without
        // segmentsChanged().
        return;
    case app::SegmentCommand::CounterReset:
        resetCounter();
        return;
    case app::SegmentCommand::CounterHide:
        hideCounter();
        return;
    }
    // After any list command, the player and the bar get the list again, even when the command
    // changed nothing.
    segmentsChanged();
}

void TPlaybackPanel::togglePlay(int64_t now) {
    if (transport_.state() == app::PlaybackState::Playing) {
        transport_.pause();
    } else if (transport_.state() == app::PlaybackState::Paused) {
        // At the end a play starts over.
        const double at = player_.audioPosition_s();
        // The 1e-6 s tolerance counts a position just short of the end as the end. With a 60 s
        // duration, 59.9999995 s restarts from 0.
        const bool at_end = at >= transport_.duration_s() - 1e-6;
        transport_.play(at_end ? 0.0 : at, app::PlayKind::Absolute, false, now);
    }
    refreshControls();
}

void TPlaybackPanel::stepForward(int64_t now) {
    transport_.stepForward(player_.hop_s(), now);
    refreshControls();
}

void TPlaybackPanel::stepBack(int64_t now) {
    transport_.stepBack(player_.hop_s(), 0.0, now);
    refreshControls();
}

void TPlaybackPanel::seekToBar(uint32_t units, int64_t now) {
    // The map count and ticks at the seek are kept for mapsAtSeek() and seekAskedAt().
    maps_at_seek_ = player_.mapCount();
    seek_asked_at_ = now;
    transport_.seekToBar(units, now);
    refreshControls();
}

void TPlaybackPanel::setTimeScale(double factor, int64_t now) {
    transport_.setTimeScale(factor, now);
    // The box follows the transport's scale only when it matches a step; -1 leaves the box alone.
    const int index = app::timeScaleStepOf(transport_.timeScale());
    if (index >= 0 && index != scale_->currentIndex()) {
        scale_->setCurrentIndex(index);
    }
    refreshControls();
}

void TPlaybackPanel::stepUserDelay(int direction) {
    // The delay moves the video against the audio while a project plays.
    if (transport_.state() != app::PlaybackState::Playing || !delay_.step(direction)) {
        return;
    }
    player_.setUserVideoDelay(delay_.seconds());
    show_tip_(delay_.text(), kDelayTipMs);
}

bool TPlaybackPanel::setUserDelay(int milliseconds) {
    // A value the delay refuses leaves both the delay and the player unchanged.
    if (!delay_.set(milliseconds)) {
        return false;
    }
    player_.setUserVideoDelay(delay_.seconds());
    return true;
}

void TPlaybackPanel::resetCounter() {
    if (transport_.state() != app::PlaybackState::NoRecord) {
        // The mark is set at the position now, so the elapsed time restarts at 0.00.
        counter_mark_s_ = player_.audioPosition_s();
        refreshCounter(counter_mark_s_);
    }
}

void TPlaybackPanel::hideCounter() {
    // The -1000 s sentinel hides the elapsed part of the counter.
    counter_mark_s_ = kNoCounterMark;
    refreshCounter(player_.audioPosition_s());
}

void TPlaybackPanel::refreshCounter(double position_s) {
    // Both times are truncated to whole seconds: 65.9 s shows as 65.
    QString text = QString::fromStdString(app::durationText((long long)(position_s)) + " / " +
                                          app::durationText((long long)(transport_.duration_s())));
    if (counter_mark_s_ != kNoCounterMark) {
        // Clamped at zero, so a position before the mark (after a seek back) shows 0.00.
        const double elapsed = std::max(0.0, position_s - counter_mark_s_);
        // Two decimals, e.g. a mark at 10.00 s and a position of 13.25 s give "   3.25 s".
        text += QString("   %1 s").arg(elapsed, 0, 'f', 2);
    }
    counter_->setText(text);
}

void TPlaybackPanel::refreshControls() {
    const bool open = transport_.state() != app::PlaybackState::NoRecord;
    play_->setEnabled(open);
    play_->setText(transport_.state() == app::PlaybackState::Playing ? "Pause" : "Play");
    scale_->setEnabled(open);
    for (QAction* key : keys_) {
        key->setEnabled(open);
    }
    // The counter shows load progress only while no record is open. A negative rebuild percent
    // shows the plain loading text. Once open, refreshCounter owns the text.
    if (!open) {
        const int rebuild = player_.rebuildPercent();
        counter_->setText(!loading_ ? QString()
                          : rebuild < 0
                              ? QString("Loading ...")
                              : QString("Rebuilding the level curve ... %1%").arg(rebuild));
    }
}

} // namespace sonavirex::ui
