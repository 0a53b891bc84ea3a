/*
 * Swallows right-button presses, releases and double clicks before the view handles them, while
 * other events, context menu requests included, pass through.
 */
#include "browse/RightClickGuard.h"

#include <QAbstractItemView>
#include <QMouseEvent>

void RightClickGuard::install(QAbstractItemView* view)
{
    // In a scroll area the viewport receives the mouse events, so the filter goes there.
    view->viewport()->installEventFilter(new RightClickGuard(view));
}

bool RightClickGuard::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if ((type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease || type == QEvent::MouseButtonDblClick)
        && static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
        return true;
    }
    return QObject::eventFilter(watched, event);
}
