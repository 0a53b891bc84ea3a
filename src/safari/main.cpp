#include "hostlaunch/NativeMessagingHost.h"
#include "platform/CommandLineHelp.h"
#include "platform/files/FolderError.h"

#include <QTextStream>

// The Safari web-extension handler: each framed message is unwrapped from its envelope under
// "message", answered by the same request handler as the browser host, and the reply wrapped the
// same way. Unlike the main executable it registers no settings defaults.
int main(int argc, char** argv)
{
    if (printHelpIfAsked(argc, argv,
            QStringLiteral("사용법: qltpass-safari\n"
                           "브라우저 확장 프로그램의 요청을 표준 입력으로 받아 표준 출력으로 답해요. "
                           "요청과 답은 길이를 앞에 붙인 JSON이고, 내용은 \"message\" 키 아래에 있어요."))) {
        return 0;
    }
    try {
        return NativeMessagingHost::serve(argc, argv, {QStringLiteral("message"), false});
    } catch (const FolderException& error) {
        QTextStream(stderr) << QStringLiteral("qltpass-safari: ") << error.message() << Qt::endl;
        return 1;
    }
}
