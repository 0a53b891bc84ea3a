#pragma once

#include <QObject>

// Gives each top-level window of the application its object name (its class's name when it has
// none) as its X window role, so that windows of the one class and title can be told apart from
// outside: by session tools, and by the desktop tests when they see a window they did not expect.
// Installed on the application; does nothing off X11.
class X11WindowRoles final : public QObject
{
public:
    explicit X11WindowRoles(QObject* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    quint32 m_roleAtom = 0;
};
