#pragma once

#include <QStringList>

// `qltpass` as the user starts it: hands over to a running instance when there is one (raise its
// window, or give it a share link), else runs the window application. Returns the exit status.
namespace WindowApplication {

// The one-line reason the window application cannot start here (no display to reach), or empty.
QString missingDisplayReason();

int run(int& argc, char** argv, const QStringList& arguments);

} // namespace WindowApplication
