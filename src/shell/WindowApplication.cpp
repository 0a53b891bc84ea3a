#include "shell/WindowApplication.h"

#include "hostlaunch/WindowSession.h"
#include "shell/QLTPassApp.h"
#include "shell/ShareAcceptance.h"
#include "shell/SingleInstance.h"

#include <QApplication>
#include <QTextStream>
#include <cstdio>
#include <unistd.h>
#include <xcb/xcb.h>

namespace WindowApplication {

QString missingDisplayReason()
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        return {};
    }
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        return QStringLiteral("QLT Pass: 창을 띄울 화면이 없어요 (DISPLAY도 WAYLAND_DISPLAY도 비어 있어요).");
    }
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const bool reached = connection && xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    if (!reached) {
        return QStringLiteral("QLT Pass: 화면 %1에 연결하지 못했어요.").arg(qEnvironmentVariable("DISPLAY"));
    }
    return {};
}

int run(int& argc, char** argv, const QStringList& arguments)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    const QString socket = SingleInstance::defaultSocketPath();
    if (arguments.size() == 3 && arguments.at(1) == u"--accept-share") {
        if (SingleInstance::sendAcceptShare(socket, arguments.at(2))) {
            out << QStringLiteral("실행 중인 QLT Pass가 공유를 받아요.") << Qt::endl;
            return 0;
        }
        QCoreApplication app(argc, argv);
        return acceptShareFromCommandLine(arguments.at(2));
    }
    if (SingleInstance::sendRaise(socket)) {
        return 0;
    }
    if (const QString reason = missingDisplayReason(); !reason.isEmpty()) {
        err << reason << Qt::endl;
        return 1;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("qltpass"));
    QApplication::setApplicationDisplayName(QStringLiteral("QLT Pass"));
    WindowSession::installQtTranslations();
    int code = 0;
    {
        QLTPassApp application(arguments);
        if (!application.start()) {
            // Another instance took the socket between our look and our listen.
            return SingleInstance::sendRaise(socket) ? 0 : 1;
        }
        code = app.exec();
    }
    // Everything of ours is written, closed and let go by now. Qt's own teardown would wait for a
    // name lookup that never answers (a lookup cannot be cancelled); the system frees the rest.
    std::fflush(nullptr);
    ::_exit(code);
}

} // namespace WindowApplication
