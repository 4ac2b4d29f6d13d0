#include "ui/playback_map_interaction.h"

#include "app/mapview/map_markers.h"
#include "app/mapview/map_menu.h"
#include "platform/tick_clock.h"
#include "ui/playback_panel.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <cmath>

namespace sonavirex::ui {

TPlaybackMapInteraction::TPlaybackMapInteraction(TPlaybackMapView& view,
                                                 app::PlaybackPlayer& player,
                                                 const platform::TickSource* clock)
    : QObject(&view), view_(view), targets_(player),
      pointer_(targets_, clock != nullptr ? *clock : platform::steadyTickSource()) {
    view_.setMouseTracking(true);
    view_.installEventFilter(this);
    view_.setDecorator([this](const engine::PixelSurface& surface) { decorate(surface); });
}

TPlaybackMapInteraction::~TPlaybackMapInteraction() {
    view_.removeEventFilter(this);
    view_.setDecorator(nullptr);
}

app::MapViewGeometry TPlaybackMapInteraction::viewGeometry() const {
    app::MapCalibration calibration;
    float distance = 0.0f;
    targets_.planeExtent(calibration.halfFieldX, calibration.halfFieldY, distance);
    return app::MapViewGeometry(view_.width(), view_.height(), 1.0, distance, calibration);
}

app::PlanePoint TPlaybackMapInteraction::planeAt(QPoint viewPixel) const {
    return viewGeometry().pixelToPlane({double(viewPixel.x()) + 0.5, double(viewPixel.y()) + 0.5});
}

QPoint TPlaybackMapInteraction::viewPixelOf(double x_m, double y_m) const {
    const app::ViewPixel pixel = viewGeometry().planeToPixel(x_m, y_m);
    return QPoint(int(std::floor(pixel.x)), int(std::floor(pixel.y)));
}

bool TPlaybackMapInteraction::eventFilter(QObject* watched, QEvent* event) {
    if (watched != &view_) {
        return false;
    }
    switch (event->type()) {
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (pointer_.move(planeAt(mouse->position().toPoint()))) {
            changed();
        }
        return true;
    }
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            if (pointer_.leftPress(planeAt(mouse->position().toPoint()))) {
                changed();
            }
            showTip();
        }
        return mouse->button() != Qt::RightButton;
    }
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton &&
            pointer_.leftRelease(planeAt(mouse->position().toPoint()))) {
            changed();
        }
        return true;
    }
    case QEvent::ContextMenu: {
        auto* menu = static_cast<QContextMenuEvent*>(event);
        openMenu(menu->pos(), menu->globalPos());
        return true;
    }
    default:
        return false;
    }
}

void TPlaybackMapInteraction::openMenu(QPoint viewPixel, QPoint globalPixel) {
    const app::MapViewGeometry geometry = viewGeometry();
    const app::ViewPixel pixel{double(viewPixel.x()) + 0.5, double(viewPixel.y()) + 0.5};
    pointer_.rightPress(geometry.pixelToPlane(pixel), geometry.onMap(pixel));
    delete menu_;
    menu_ = new QMenu(&view_);
    menu_->setObjectName("PlaybackMapMenu");
    for (const app::MapMenuItem& item : app::buildMapMenu(targets_, pointer_, zoom_)) {
        // The record's map has no zoom.
        if (item.action == app::MapMenuAction::ZoomAudio ||
            item.action == app::MapMenuAction::ZoomStep) {
            continue;
        }
        if (item.separatorBefore) {
            menu_->addSeparator();
        }
        QAction* action = menu_->addAction(QString::fromStdString(item.caption));
        action->setEnabled(item.enabled);
        action->setVisible(item.visible);
        action->setCheckable(item.checkable);
        action->setChecked(item.checked);
        connect(action, &QAction::triggered, this, [this, item] {
            if (app::runMapMenuItem(item, targets_, pointer_)) {
                changed();
            }
            showTip();
        });
    }
    if (extend_) {
        menu_->addSeparator();
        extend_(*menu_);
    }
    menu_->popup(globalPixel);
}

void TPlaybackMapInteraction::decorate(const engine::PixelSurface& surface) {
    app::MapMarkers markers;
    for (const app::PlacedMic& mic : targets_.virtualMics()) {
        markers.virtualMics.push_back({mic.id, mic.x_m, mic.y_m});
    }
    markers.listened = targets_.listenedVirtualMic();
    markers.holes = app::activeHoles(targets_.holes());
    if (markers.empty()) {
        return;
    }
    app::MapCalibration calibration;
    float distance = 0.0f;
    targets_.planeExtent(calibration.halfFieldX, calibration.halfFieldY, distance);
    app::paintMapMarkers(
        markers, app::MapViewGeometry(surface.width, surface.height, 1.0, distance, calibration),
        surface);
}

void TPlaybackMapInteraction::changed() {
    view_.refresh();
}

void TPlaybackMapInteraction::showTip() {
    const std::string tip = pointer_.takeTip();
    if (!tip.empty() && tip_) {
        tip_(tip);
    }
}

} // namespace sonavirex::ui
