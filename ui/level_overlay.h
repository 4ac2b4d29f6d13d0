#pragma once

// The level readouts over the map: the array level right-aligned in the top
// right corner (white with a black shadow one pixel up and left), and the
// cursor level beside the mouse pointer while it is switched on. Lets every
// mouse event through to the map.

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
