#pragma once

// One comment's balloon over the map, with its editing: the left button
// drags the tip (the comment's place moves with it, one change when the
// button is released), a double click opens the in-place editor, the right
// button the balloon's menu ("&Subtitle": Edit, Delete, Rotate CW/CCW and the
// Duration submenu), and the keys Delete, R and L. Every edit goes to the
// comment store through the balloons' owner. Window thread only.

#include <QLabel>
#include <QPoint>
#include <cstdint>

class QMenu;
class QPlainTextEdit;

namespace sonavirex::ui {

class TCommentBalloons;

class TCommentBalloon : public QLabel {
    Q_OBJECT
public:
    TCommentBalloon(uint64_t key, const QString& text, TCommentBalloons& owner, QWidget& view);
    ~TCommentBalloon() override;

    uint64_t key() const { return key_; }

    // The pop-up menu as the right button shows it (made again each time, so
    // its check marks and the Hide entry follow the comment and the position).
    QMenu& buildMenu();
    QMenu* menu() { return menu_; }

    // The in-place editor: shown over the balloon with its text, "comment
    // ..." selected so that typing replaces it.
    void openEditor();
    // Stores the editor's text (normalised) and closes it.
    void closeEditor();
    QPlainTextEdit* editor() { return editor_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    uint64_t key_;
    TCommentBalloons& owner_;
    QWidget& view_;
    QMenu* menu_ = nullptr;
    QPlainTextEdit* editor_ = nullptr; // child of the view, over the balloon
    bool dragging_ = false;
    QPoint drag_from_; // the mouse in view pixels when the drag began
    QPoint tip_from_;  // the tip then
    QPoint tip_now_;
};

} // namespace sonavirex::ui
