#include "host/OwnerPromptProcess.h"
#include "hostlaunch/NativeMessagingHost.h"
#include "hostlaunch/OwnerPromptCommand.h"
#include "link/update/BundleSwap.h"
#include "link/update/VerifyUpdateCommand.h"
#include "platform/CommandLineHelp.h"
#include "platform/files/FolderError.h"
#include "shell/WindowApplication.h"

#include <QTextStream>

namespace {

int start(int argc, char** argv)
{
    if (printHelpIfAsked(argc, argv,
            QStringLiteral(
                "사용법:\n"
                "  qltpass                         QLT Pass를 시작해요.\n"
                "  qltpass --login-item            로그인할 때 시작해요. 트레이가 있으면 창을 띄우지 않아요.\n"
                "  qltpass --accept-share 주소     다른 가족 구성원이 공유한 보관함을 받아요.\n"
                "  qltpass --verify-update 공개키 묶음  받은 업데이트의 서명과 파일을 확인해요.\n"
                "  qltpass --swap-update 새묶음 묶음  확인한 새 묶음을 설치된 묶음과 맞바꿔요.\n"
                "  qltpass --owner-prompt 이유     기기 주인의 비밀번호를 묻는 창을 띄워요. 허락하면 0, "
                "거절하면 1, 취소하거나 물을 수 없으면 2로 끝나요.\n"
                "  qltpass chrome-extension://확장-프로그램-ID/  브라우저가 확장 프로그램을 위해 "
                "시작하면 그 요청에 답해요.\n"
                "  qltpass --help, -h              이 도움말을 보여 줘요."))) {
        return 0;
    }
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    // Started by a browser for its extension: serve it and nothing else.
    if (NativeMessagingHost::isLaunch(arguments)) {
        return NativeMessagingHost::run(argc, argv);
    }
    // Started by the install script of an update, to check the new bundle and then to swap it in.
    if (VerifyUpdateCommand::isRequested(arguments)) {
        return VerifyUpdateCommand::run(arguments);
    }
    if (SwapUpdateCommand::isRequested(arguments)) {
        return SwapUpdateCommand::run(arguments);
    }
    // Started by the browser host when a request needs the device owner.
    if (arguments.size() == 3 && arguments.at(1) == QLatin1String(OwnerPromptProcess::kArgument)) {
        return OwnerPromptCommand::run(argc, argv, arguments.at(2));
    }
    return WindowApplication::run(argc, argv, arguments);
}

} // namespace

int main(int argc, char** argv)
{
    try {
        return start(argc, argv);
    } catch (const FolderException& error) {
        QTextStream(stderr) << QStringLiteral("qltpass: ") << error.message() << Qt::endl;
        return 1;
    }
}
