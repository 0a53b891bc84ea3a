#pragma once

#include <QString>
#include <QtGlobal>

// An application window of the desktop session, as the fill sees it.
struct DesktopApp
{
    qint64 pid = 0;
    QString identity; // stable across launches: the window class; what item bindings hold
    QString name; // shown to the user: the desktop entry's name, else the class
    quint64 window = 0; // the top-level window it was found by

    friend bool operator==(const DesktopApp&, const DesktopApp&) = default;
};
