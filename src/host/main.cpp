#include "host/BrowserHostService.h"
#include "host/OwnerPromptProcess.h"
#include "platform/FolderError.h"

#include <QCoreApplication>
#include <QTextStream>

// The native-messaging host that browsers start, one process per message: QtCore only. When a
// request needs the device owner, the password window is a qltpass process of its own.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    OwnerPromptProcess auth(OwnerPromptProcess::defaultProgram());
    try {
        return BrowserHostService::serve(auth, {});
    } catch (const FolderException& error) {
        QTextStream(stderr) << QStringLiteral("qltpass-host: ") << error.message() << Qt::endl;
        return 1;
    }
}
