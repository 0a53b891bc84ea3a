#pragma once

#include <QObject>

// The desktop session telling that the machine goes to sleep, the screen locks or the screen saver
// starts: moments after which the person at the screen may be someone else.
class SessionEvents : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~SessionEvents() override = default;

signals:
    void sleepOrScreenLock();
};
