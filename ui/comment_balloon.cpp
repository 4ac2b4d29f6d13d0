/*
 * One comment balloon: a label on the map view that turns mouse, key and menu input into calls on
 * its owner TCommentBalloons, which changes the comment store and places the balloons. A
 * left-button drag moves only the widget until release, when a single stored move is made. A
 * double click or Edit opens a plain-text editor made as a child of the view over the balloon.
 * This object's event filter watches it, and focus loss, Escape or Ctrl+Enter close it and hand
 * its text to the owner. The menu is rebuilt on each right click from the stored comment and the
 * time line position.
 */
#include "ui/comment_balloon.h"

#include "storage/comments/comment_store.h"
#include "storage/comments/comments_file.h"
#include "ui/comment_balloons.h"

#include <QAction>
#include <QActionGroup>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTextCursor>

namespace sonavirex::ui {
namespace {

constexpr const char* kNewCommentText = "comment ...";

} // namespace

// The view is the parent, so the balloon is deleted with the view; the width is fixed here, while
// the owner's place() sets the height from the text.
TCommentBalloon::TCommentBalloon(uint64_t key, const QString& text, TCommentBalloons& owner,
                                 QWidget& view)
    : QLabel(text, &view), key_(key), owner_(owner), view_(view) {
    setObjectName("CommentBalloon");
    setWordWrap(true);
    setStyleSheet("background: white; color: black; border: 1px solid #404040; "
                  "border-radius: 6px; padding: 3px;");
    setFixedWidth(TCommentBalloons::kBalloonWidth);
    setFocusPolicy(Qt::ClickFocus);
    setCursor(Qt::ArrowCursor);
}

TCommentBalloon::~TCommentBalloon() {
    delete editor_; // a child of the view, not of the balloon
}

// Deleting the previous menu first keeps at most one menu per balloon. Delete, Rotate and Duration
// capture the owner and the key, not the balloon. With no stored comment the menu shows the
// endless duration checked and a start of 0.
QMenu& TCommentBalloon::buildMenu() {
    delete menu_;
    menu_ = new QMenu("&Subtitle", this);
    menu_->setObjectName("BalloonMenu");
    const std::optional<storage::CommentItem> comment = owner_.store().find(key_);
    const uint32_t duration = comment ? comment->duration_ms : storage::kEndlessDuration_ms;
    const uint32_t start = comment ? comment->start_ms : 0;
    const uint64_t key = key_;
    TCommentBalloons& owner = owner_;
    connect(menu_->addAction("Edit"), &QAction::triggered, this, [this] { openEditor(); });
    connect(menu_->addAction("Delete"), &QAction::triggered, this,
            [&owner, key] { owner.remove(key); });
    connect(menu_->addAction("Rotate CW\tR"), &QAction::triggered, this,
            [&owner, key] { owner.rotate(key, +1); });
    connect(menu_->addAction("Rotate CCW\tL"), &QAction::triggered, this,
            [&owner, key] { owner.rotate(key, -1); });
    QMenu* durations = menu_->addMenu("Duration");
    durations->setObjectName("BalloonDurationMenu");
    const int64_t position = owner_.position_ms();
    // Hide is enabled only once the position is past the comment's start, and then shows how long
    // the comment would last; e.g. position 12500 ms and start 10000 ms give "2.5 sec". A negative
    // position (no time line) keeps it disabled.
    const bool after_start = position > int64_t(start);
    QAction* hide = durations->addAction(
        after_start ? QString::asprintf("%.1f sec", double(position - int64_t(start)) / 1000.0)
                    : QString("Hide"));
    hide->setObjectName("BalloonHide");
    hide->setEnabled(after_start);
    connect(hide, &QAction::triggered, this, [&owner, key] { owner.hideAtPosition(key); });
    // A fixed duration is checked only when it equals the stored one exactly, so any other stored
    // value leaves all of them and Reset unchecked.
    for (const uint32_t ms : TCommentBalloons::kDurations_ms) {
        QAction* entry = durations->addAction(QString::asprintf("%u sec", ms / 1000));
        entry->setCheckable(true);
        entry->setChecked(duration == ms);
        connect(entry, &QAction::triggered, this,
                [&owner, key, ms] { owner.setDuration(key, ms); });
    }
    QAction* reset = durations->addAction("Reset ");
    reset->setCheckable(true);
    reset->setChecked(duration == storage::kEndlessDuration_ms);
    connect(reset, &QAction::triggered, this,
            [&owner, key] { owner.setDuration(key, storage::kEndlessDuration_ms); });
    return *menu_;
}

void TCommentBalloon::openEditor() {
    if (editor_ != nullptr) {
        editor_->setFocus();
        return;
    }
    editor_ = new QPlainTextEdit(&view_);
    editor_->setObjectName("BalloonEditor");
    editor_->setFont(font());
    editor_->setPlainText(text());
    // Same place in the view as the balloon, 40 px taller.
    editor_->setGeometry(geometry().adjusted(0, 0, 0, 40));
    // "comment ..." is selected, so that typing replaces it.
    const int at = text().indexOf(kNewCommentText);
    if (at >= 0) {
        QTextCursor cursor = editor_->textCursor();
        cursor.setPosition(at);
        cursor.setPosition(at + int(std::char_traits<char>::length(kNewCommentText)),
                           QTextCursor::KeepAnchor);
        editor_->setTextCursor(cursor);
    }
    // Filtering the editor's events here lets focus loss and the closing keys end editing.
    editor_->installEventFilter(this);
    editor_->show();
    editor_->raise();
    editor_->setFocus();
}

void TCommentBalloon::closeEditor() {
    if (editor_ == nullptr) {
        return;
    }
    // editor_ is cleared and the filter removed before the editor is hidden, so a FocusOut sent by
    // hiding cannot enter closeEditor a second time.
    QPlainTextEdit* editor = editor_;
    editor_ = nullptr;
    editor->removeEventFilter(this);
    const std::u16string text = editor->toPlainText().toStdU16String();
    editor->hide();
    // deleteLater, because this runs from inside the editor's own event handling when the filter
    // calls it.
    editor->deleteLater();
    // The text goes to the owner last; setText reads the stored text back into this label and
    // places it again.
    owner_.setText(key_, text);
}

void TCommentBalloon::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        dragging_ = true;
        // Positions are kept in view coordinates, because the balloon itself moves during the drag
        // and its own coordinates would shift under the mouse.
        drag_from_ = mapTo(&view_, event->position().toPoint());
        tip_from_ = owner_.tipOf(key_);
        tip_now_ = tip_from_;
        event->accept();
        return;
    }
    if (event->button() == Qt::RightButton) {
        // Not exec(): the window thread goes on while the menu is open.
        buildMenu().popup(event->globalPosition().toPoint());
        event->accept();
        return;
    }
    QLabel::mousePressEvent(event);
}

void TCommentBalloon::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_) {
        // The tip follows the mouse's offset since the press; e.g. press at (100,50), mouse now at
        // (110,45) and tip from (200,300) give (210,295). Store false moves only the widget.
        tip_now_ = tip_from_ + (mapTo(&view_, event->position().toPoint()) - drag_from_);
        owner_.moveTip(key_, tip_now_, false);
        event->accept();
        return;
    }
    QLabel::mouseMoveEvent(event);
}

void TCommentBalloon::mouseReleaseEvent(QMouseEvent* event) {
    if (dragging_ && event->button() == Qt::LeftButton) {
        dragging_ = false;
        tip_now_ = tip_from_ + (mapTo(&view_, event->position().toPoint()) - drag_from_);
        // A press and release without movement stores nothing.
        if (tip_now_ != tip_from_) {
            owner_.moveTip(key_, tip_now_, true); // one change for the whole drag
        }
        event->accept();
        return;
    }
    QLabel::mouseReleaseEvent(event);
}

void TCommentBalloon::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // Clearing the flag makes the release that follows pass to QLabel instead of ending a
        // drag.
        dragging_ = false;
        openEditor();
        event->accept();
        return;
    }
    QLabel::mouseDoubleClickEvent(event);
}

// These keys reach the balloon only while it has focus, which Qt::ClickFocus gives it on a click.
void TCommentBalloon::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Delete:
        owner_.remove(key_);
        return;
    case Qt::Key_R:
        owner_.rotate(key_, +1);
        return;
    case Qt::Key_L:
        owner_.rotate(key_, -1);
        return;
    default:
        QLabel::keyPressEvent(event);
    }
}

bool TCommentBalloon::eventFilter(QObject* watched, QEvent* event) {
    // Only the editor is watched. FocusOut returns false, so the editor still receives it, while
    // Escape and Ctrl+Enter are consumed. Escape stores the typed text too, since closeEditor
    // always hands it to the owner; a plain Enter goes to the editor.
    if (watched == editor_) {
        if (event->type() == QEvent::FocusOut) {
            closeEditor();
            return false;
        }
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            const bool ctrl_enter = (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
                                    (key->modifiers() & Qt::ControlModifier) != 0;
            if (key->key() == Qt::Key_Escape || ctrl_enter) {
                closeEditor();
                return true;
            }
        }
    }
    return QLabel::eventFilter(watched, event);
}

} // namespace sonavirex::ui
