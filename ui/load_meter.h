#pragma once

// A small load meter for the status bar (CPU or audio FIFO): a bar filled to
// the percentage, green up to 70 %, yellow to 100 %, red beyond.

#include <QWidget>

namespace sonavirex::ui {

class TLoadMeter : public QWidget {
    Q_OBJECT
public:
    explicit TLoadMeter(const QString& caption, QWidget* parent = nullptr);

    void setPercent(int percent);
    int percent() const { return percent_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString caption_;
    int percent_ = 0;
};

} // namespace sonavirex::ui
