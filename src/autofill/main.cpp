#include "platform/CommandLineHelp.h"
#include "platform/FolderError.h"
#include "platform/XdgFolders.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv)
{
    if (printHelpIfAsked(argc, argv,
            QStringLiteral("사용법: qltpass-autofill\n"
                           "자동 완성 요청을 표준 입력으로 받아 표준 출력으로 답해요."))) {
        return 0;
    }
    QCoreApplication app(argc, argv);
    try {
        XdgFolders::dataHome(); // the shared folder it reads lies there
    } catch (const FolderException& error) {
        QTextStream(stderr) << QStringLiteral("qltpass-autofill: ") << error.message() << Qt::endl;
        return 1;
    }
    QTextStream(stderr) << QStringLiteral("qltpass-autofill: 아직 요청을 처리할 수 없어요.") << Qt::endl;
    return 1;
}
