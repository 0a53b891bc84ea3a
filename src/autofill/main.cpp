/*
 * Runs a single AutoFill request from the command line to its exit code. serve() creates the
 * application, reads the arguments and the JSON request, picks the owner check, the clipboard and
 * the window that this session allows, and then blocks until the harness has finished. The answer
 * goes to standard output as one line, and failures go to standard error. main() turns whatever
 * serve() throws into a message and an exit code.
 */
#include "autofill/AutofillHarness.h"
#include "autofill/AutofillHarnessError.h"
#include "autofill/chooser/AutofillWindow.h"
#include "autofill/chooser/NoPasteboard.h"
#include "host/OwnerPromptProcess.h"
#include "hostlaunch/PasswordDialogPrompt.h"
#include "hostlaunch/WindowSession.h"
#include "platform/BlockingWait.h"
#include "platform/CommandLineHelp.h"
#include "platform/HttpClient.h"
#include "platform/RealLayers.h"
#include "platform/desktop/SystemPasteboard.h"
#include "platform/files/FolderError.h"
#include "platform/files/XdgFolders.h"
#include "platform/secrets/PamDeviceOwnerAuth.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QGuiApplication>
#include <QTextStream>
#include <exception>
#include <memory>
#include <new>

// qltpass-autofill: one AutoFill request per run, in the role of the system's call on the extension.
namespace {

// Exit code for rejected arguments, an unreadable request or a run without an outcome. The other
// failures caught in main() end with 1.
constexpr int kHarnessFailure = 2;

// Stands in where no window can be shown: it answers at once with no password instead of waiting
// for input that cannot come.
class NoPasswordPrompt final : public PasswordPrompt
{
public:
    QCoro::Task<std::optional<QString>> askPassword(QString, QString, int) override { co_return std::nullopt; }
};

struct Arguments
{
    QString requestFile; // empty: standard input
    std::optional<QString> script;
};

Arguments parseArguments(const QStringList& arguments)
{
    Arguments parsed;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        // A flag without a value, such as a final "--script", falls through to the error. The
        // right side of the assignment advances i first, but `argument` still refers to the flag,
        // so the comparison picks the right target. When a flag is repeated, the last value wins.
        if ((argument == u"--request" || argument == u"--script") && i + 1 < arguments.size()) {
            (argument == u"--request" ? parsed.requestFile : parsed.script.emplace()) = arguments.at(++i);
        } else {
            throw AutofillHarnessException(AutofillHarnessError::unknownArgument, argument);
        }
    }
    return parsed;
}

QByteArray readRequest(const QString& requestFile)
{
    QFile file;
    // The comma expression sets the name before opening, so both cases share one QFile and one
    // check.
    const bool opened = requestFile.isEmpty() ? file.open(stdin, QIODevice::ReadOnly)
                                              : (file.setFileName(requestFile), file.open(QIODevice::ReadOnly));
    if (!opened) {
        throw AutofillHarnessException(AutofillHarnessError::unreadableRequest, requestFile);
    }
    return AutofillRequest::readDocument(file);
}

int serve(int& argc, char** argv)
{
    // Has to come first, because QCoreApplication::arguments() needs an application object. As the
    // first local it is also destroyed last, after the window and network objects below.
    const std::unique_ptr<QCoreApplication> app = WindowSession::makeApplication(argc, argv);
    const Arguments arguments = parseArguments(QCoreApplication::arguments());
    XdgFolders::dataHome(); // without its folders no request can be answered, so say that first
    const AutofillRequest request = AutofillRequest::parse(readRequest(arguments.requestFile));
    AutofillHarness::Host host;
    if (arguments.script) {
        host.script = AutofillScript::parse(*arguments.script);
    }
    const bool windows = WindowSession::canShowWindows();

    // The device owner: a stand-in program when the tests name one, else the password window.
    PasswordDialogPrompt dialogPrompt;
    NoPasswordPrompt noPrompt;
    // The cast gives both branches the common type PasswordPrompt, which the conditional operator
    // needs.
    PamDeviceOwnerAuth pam(windows ? static_cast<PasswordPrompt&>(dialogPrompt) : noPrompt);
    OwnerPromptProcess promptProcess(qEnvironmentVariable(OwnerPromptProcess::kProgramVariable));
    // Tests whether the variable is set, not whether it has content, so an empty value also
    // selects the program.
    const bool standIn = qEnvironmentVariableIsSet(OwnerPromptProcess::kProgramVariable);
    RealLayers layers(standIn ? static_cast<DeviceOwnerAuth&>(promptProcess) : pam);

    NoPasteboard noPasteboard;
    std::unique_ptr<SystemPasteboard> clipboard;
    // The system clipboard needs a QGuiApplication. Under a plain QCoreApplication the cast gives
    // null and the pasteboard that does nothing is used.
    if (qobject_cast<QGuiApplication*>(app.get())) {
        clipboard = std::make_unique<SystemPasteboard>();
    }
    Pasteboard& pasteboard = clipboard ? static_cast<Pasteboard&>(*clipboard) : noPasteboard;

    NetworkHttpClient http;
    // With a script, or without a display, showWindow stays empty and no window is made.
    if (!host.script && windows) {
        // Captures by reference, which holds because serve() waits for the run below before its
        // locals go away.
        host.showWindow = [&](AutofillChooser& chooser) {
            auto window = std::make_unique<AutofillWindow>(chooser, layers.platform(), &http);
            window->show();
            return std::unique_ptr<QWidget>(std::move(window));
        };
    }
    auto running = AutofillHarness::run(request, layers.platform(), pasteboard, host);
    // What the harness throws is told below (main), after the wait.
    const AutofillHarness::Result result = BlockingWait::wait(running);
    // Standard output stays empty in this case, so a caller reading it gets either a complete
    // result line or nothing.
    if (!result.outcome) {
        QTextStream(stderr) << QStringLiteral("qltpass-autofill: ") << result.error << Qt::endl;
        return kHarnessFailure;
    }
    QTextStream(stdout) << result.outcome->line() << '\n';
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Handled before any application object exists, so the help needs no display.
    if (printHelpIfAsked(argc, argv,
            QStringLiteral("사용법: qltpass-autofill [--request 요청파일] [--script 단계]\n"
                           "자동 완성 요청 하나를 JSON 문서로 (표준 입력이나 요청 파일에서) 받아, 결과를 표준 "
                           "출력에 한 줄로 써요. --script가 없으면 계정 선택 창을 띄우고, 있으면 창 없이 "
                           "\"unlock\", \"search 글자\", \"choose 번호\", \"save\", \"cancel\" 단계를 "
                           "차례로 해요."))) {
        return 0;
    }
    // Handlers are tried in order, so std::bad_alloc has to stand before std::exception, its base
    // class, to get its own message.
    try {
        return serve(argc, argv);
    } catch (const FolderException& error) {
        QTextStream(stderr) << QStringLiteral("qltpass-autofill: ") << error.message() << Qt::endl;
        return 1;
    } catch (const AutofillHarnessException& error) {
        QTextStream(stderr) << QStringLiteral("qltpass-autofill: ") << error.message() << Qt::endl;
        return kHarnessFailure;
    } catch (const QltError& error) {
        QTextStream(stderr) << QStringLiteral("qltpass-autofill: ") << error.message() << Qt::endl;
        return 1;
    } catch (const std::bad_alloc&) {
        // Whatever failed to allocate is released by now; one line still fits.
        QTextStream(stderr) << QStringLiteral("qltpass-autofill: 메모리가 모자라 요청을 끝내지 못했어요.") << Qt::endl;
        return 1;
    } catch (const std::exception& error) {
        QTextStream(stderr) << QStringLiteral("qltpass-autofill: 요청을 끝내지 못했어요 (")
                            << QString::fromLocal8Bit(error.what()) << QStringLiteral(").") << Qt::endl;
        return 1;
    } catch (...) {
        QTextStream(stderr) << QStringLiteral("qltpass-autofill: 요청을 끝내지 못했어요.") << Qt::endl;
        return 1;
    }
}
