#include "shell/WindowApplication.h"

#include "hostlaunch/WindowSession.h"
#include "platform/files/GroupFolder.h"
#include "shell/ProfileWriter.h"
#include "shell/QLTPassApp.h"
#include "shell/ShareAcceptance.h"
#include "shell/SingleInstance.h"

#include <QApplication>
#include <QMessageBox>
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

namespace {

// A start that may not run says why on standard error, and in a window when there is a screen (it
// may have been started from a menu, with nobody reading standard error). Ends with status 1.
int refuse(const QString& message)
{
    QTextStream(stderr) << message << Qt::endl;
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app) {
        return 1;
    }
    QMessageBox box(QMessageBox::Warning, QStringLiteral("QLT Pass"), message, QMessageBox::Ok);
    QObject::connect(&box, &QDialog::finished, app, [] { QCoreApplication::exit(1); });
    box.open();
    QApplication::exec();
    return 1;
}

} // namespace

int run(int& argc, char** argv, const QStringList& arguments)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    const QString socket = SingleInstance::defaultSocketPath();
    const GroupFolder group;
    if (arguments.size() == 3 && arguments.at(1) == u"--accept-share") {
        // To the instance that writes this profile, in this session or another.
        const auto handedOver = [&] {
            if (SingleInstance::sendAcceptShare(socket, arguments.at(2))) {
                return true;
            }
            const QString elsewhere = ProfileWriter::holderElsewhere(group, socket);
            return !elsewhere.isEmpty() && SingleInstance::sendAcceptShare(elsewhere, arguments.at(2));
        };
        if (handedOver()) {
            out << QStringLiteral("실행 중인 QLT Pass가 공유를 받아요.") << Qt::endl;
            return 0;
        }
        QCoreApplication app(argc, argv);
        return acceptShareFromCommandLine(arguments.at(2));
    }
    if (SingleInstance::sendRaise(socket)) {
        return 0;
    }
    const bool runsElsewhere = !ProfileWriter::holderElsewhere(group, socket).isEmpty();
    const QString noDisplay = missingDisplayReason();
    if (!noDisplay.isEmpty()) {
        err << (runsElsewhere ? ProfileWriter::busyMessage() : noDisplay) << Qt::endl;
        return 1;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("qltpass"));
    QApplication::setApplicationDisplayName(QStringLiteral("QLT Pass"));
    WindowSession::installQtTranslations();
    if (runsElsewhere) {
        return refuse(ProfileWriter::busyMessage());
    }
    int code = 0;
    {
        QLTPassApp application(arguments);
        switch (application.start()) {
        case QLTPassApp::Start::running:
            break;
        case QLTPassApp::Start::anotherListens:
            // Another instance took the socket between our look and our listen.
            return SingleInstance::sendRaise(socket) ? 0 : 1;
        case QLTPassApp::Start::profileBusy:
            return refuse(ProfileWriter::busyMessage());
        case QLTPassApp::Start::profileUnguarded:
            return refuse(ProfileWriter::unguardedMessage(group));
        }
        code = app.exec();
    }
    // Everything of ours is written, closed and let go by now. Qt's own teardown would wait for a
    // name lookup that never answers (a lookup cannot be cancelled); the system frees the rest.
    std::fflush(nullptr);
    ::_exit(code);
}

} // namespace WindowApplication
