#pragma once

#include <QObject>

namespace sonavirex::ui {

// Deletes the owner's direct children that are not widgets (helpers such as
// a mouse interaction, which undo their hooks on the owner when they go).
// Called from a view's own destructor, so they go while the view is still
// whole; QWidget's destructor would delete them only after the derived part
// is gone, and their calls into it would reach a half-destroyed object.
inline void deleteHelperChildren(QObject& owner) {
    const QObjectList children = owner.children();
    for (QObject* child : children) {
        if (!child->isWidgetType()) {
            delete child;
        }
    }
}

} // namespace sonavirex::ui
