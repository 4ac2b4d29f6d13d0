#pragma once

// Help: the short user guide and the keyboard shortcuts, inside the program.

#include <QDialog>

class QTextBrowser;

namespace sonavirex::ui {

class THelpWindow : public QDialog {
    Q_OBJECT
public:
    enum class Page { Guide, Shortcuts };
    THelpWindow(Page page, QWidget* parent = nullptr);
    QString text() const;

private:
    QTextBrowser* browser_ = nullptr;
};

} // namespace sonavirex::ui
