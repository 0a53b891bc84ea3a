#pragma once

#include <QCoreApplication>
#include <memory>

// For the processes that a browser starts (the host modes and the owner prompt): the window system
// is loaded only where a window could be shown.
namespace WindowSession {

// DISPLAY or WAYLAND_DISPLAY is set.
bool hasDisplay();

// A QApplication when the session has a display, else a QCoreApplication. Where the display cannot
// be reached after all, Qt falls back to drawing nowhere instead of aborting.
std::unique_ptr<QCoreApplication> makeApplication(int& argc, char** argv);

// Whether the application made above can really show a window.
bool canShowWindows();

// Installs Qt's own Korean texts (file dialogs, message boxes, standard buttons) from Qt's
// translations folder, once per process, and after them our catalogue of the few texts Debian's
// lacks. False when Qt's are not installed.
bool installQtTranslations();

} // namespace WindowSession
