#include "platform/FolderError.h"
#include "shell/NativeMessagingHost.h"

#include <QTextStream>

// The Safari web-extension handler: each framed message is unwrapped from its envelope under
// "message", answered by the same request handler as the browser host, and the reply wrapped the
// same way. Unlike the main executable it registers no settings defaults.
int main(int argc, char** argv)
{
    try {
        return NativeMessagingHost::serve(argc, argv, {QStringLiteral("message"), false});
    } catch (const FolderException& error) {
        QTextStream(stderr) << QStringLiteral("qltpass-safari: ") << error.message() << Qt::endl;
        return 1;
    }
}
