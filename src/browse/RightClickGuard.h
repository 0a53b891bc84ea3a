#pragma once

#include <QObject>

class QAbstractItemView;

// Keeps a list's selection as it is on a right click: the click only opens the context menu.
class RightClickGuard : public QObject
{
    Q_OBJECT

public:
    // Watches the view's viewport; owned by the view.
    static void install(QAbstractItemView* view);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
};
