#pragma once

// The notification tips over the main window: one framed box per showing tip
// (an icon and the text), centred on the window, stacked rows lower.

#include "ui/tip_stack.h"

#include <QFrame>
#include <QWidget>
#include <map>

namespace sonavirex::ui {

class TNotificationTips {
public:
    explicit TNotificationTips(QWidget& host) : host_(host) {}

    void show(app::TipSlot slot, app::TipIcon icon, const std::string& text, int display_ms,
              int64_t now);
    // The 25 ms timer: hides the tips whose time is up.
    void expire(int64_t now);
    // The host moved or changed size.
    void place();
    const TipStack& stack() const { return stack_; }

private:
    void sync();

    QWidget& host_;
    TipStack stack_;
    std::map<app::TipSlot, QFrame*> boxes_; // children of host_
};

} // namespace sonavirex::ui
