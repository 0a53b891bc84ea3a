#include "host/BrowserHostService.h"
#include "host/OwnerPromptProcess.h"
#include "platform/CommandLineHelp.h"
#include "platform/files/FolderError.h"

#include <QCoreApplication>
#include <QTextStream>
#include <unistd.h>

// The full native-messaging host, QtCore only: the relay (qltpass-host) hands it a request the running
// application does not answer in time, and the cold host one it cannot answer from the published
// files. When a request needs the device owner, the password window is a qltpass process of its own.
int main(int argc, char** argv)
{
    if (printHelpIfAsked(argc, argv,
            QStringLiteral("사용법: qltpass-host-serve chrome-extension://확장-프로그램-ID/\n"
                           "QLT Pass 확장 프로그램의 모든 요청에 직접 답하는 전체 호스트예요. 실행 중인 QLT "
                           "Pass가 제때 답하지 않으면 qltpass-host가, 공유된 로그인으로 답할 수 없는 요청이 "
                           "오면 qltpass-host-cold가 이 프로그램에 요청을 넘겨요. 요청은 표준 입력으로, 답은 "
                           "표준 출력으로 오가요.\n"
                           "  qltpass-host-serve --help   이 도움말을 보여 줘요."))) {
        return 0;
    }
    if (::isatty(0)) {
        QTextStream(stderr) << QStringLiteral("qltpass-host-serve: 브라우저가 시작하는 프로그램이라 표준 입력으로 "
                                              "요청을 기다려요. 사용법은 --help로 볼 수 있어요.")
                            << Qt::endl;
    }
    QCoreApplication app(argc, argv);
    OwnerPromptProcess auth(OwnerPromptProcess::defaultProgram());
    try {
        return BrowserHostService::serve(auth, {});
    } catch (const FolderException& error) {
        QTextStream(stderr) << QStringLiteral("qltpass-host-serve: ") << error.message() << Qt::endl;
        return 1;
    }
}
