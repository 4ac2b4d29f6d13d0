#pragma once

// The cursor level beside the mouse pointer while it is switched on (white
// with a black shadow one pixel up and left). The array level is part of the
// composed picture (app::OverlayFrame), so the headless tool's pictures show
// it too; arrayText() is what the picture was last given. Lets every mouse
// event through to the map.

#include <QWidget>

namespace sonavirex::ui {

class TLevelOverlay : public QWidget {
    Q_OBJECT
public:
    explicit TLevelOverlay(QWidget* map);
    void setTexts(const QString& array_level, const QString& cursor_level);
    QString arrayText() const { return array_; }
    QString cursorText() const { return cursor_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString array_;
    QString cursor_;
};

} // namespace sonavirex::ui
