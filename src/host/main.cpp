#include "host/BrowserHostService.h"
#include "host/OwnerPromptProcess.h"
#include "platform/FolderError.h"

#include <QCoreApplication>
#include <QTextStream>

// The full native-messaging host, which the relay (qltpass-host) becomes when the main application
// does not run: one process per message, QtCore only. When a request needs the device owner, the
// password window is a qltpass process of its own.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    OwnerPromptProcess auth(OwnerPromptProcess::defaultProgram());
    try {
        return BrowserHostService::serve(auth, {});
    } catch (const FolderException& error) {
        QTextStream(stderr) << QStringLiteral("qltpass-host-serve: ") << error.message() << Qt::endl;
        return 1;
    }
}
