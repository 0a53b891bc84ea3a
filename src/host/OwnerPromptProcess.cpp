/*
 * Asks the owner by running another program and turns the way it ended into a Result. evaluate()
 * has no co_await, so it blocks its thread until the prompt exits. Notices go out on that same
 * thread, and only if setWaitingNotice() was called beforehand.
 */
#include "host/OwnerPromptProcess.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <csignal>
#include <sys/prctl.h>

OwnerPromptProcess::OwnerPromptProcess(QString program)
    : m_program(std::move(program))
{ }

QString OwnerPromptProcess::defaultProgram()
{
    QString named = qEnvironmentVariable(kProgramVariable);
    if (!named.isEmpty()) {
        return named;
    }
    return QCoreApplication::applicationDirPath() + QStringLiteral("/qltpass");
}

bool OwnerPromptProcess::canEvaluate() const
{
    const bool display = !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    return display && QFileInfo(m_program).isExecutable();
}

void OwnerPromptProcess::setWaitingNotice(std::chrono::milliseconds interval, std::function<void()> notice)
{
    m_noticeInterval = interval;
    m_notice = std::move(notice);
}

QCoro::Task<DeviceOwnerAuth::Result> OwnerPromptProcess::evaluate(QString reason)
{
    QProcess prompt;
    // Standard input and output are the browser's pipe: the prompt gets neither.
    prompt.setStandardInputFile(QProcess::nullDevice());
    prompt.setStandardOutputFile(QProcess::nullDevice());
    prompt.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A browser that ends the host (its page closed) must not leave the password window behind.
    prompt.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    prompt.start(m_program, {QString::fromLatin1(kArgument), reason});
    if (!prompt.waitForStarted(-1)) {
        co_return Result::failure;
    }
    if (m_notice) {
        m_notice();
        // A false return means either a timeout or a process that has already ended, so state()
        // decides whether to go on. The minimum of 1 ms keeps a zero interval from spinning and a
        // negative one from waiting without limit.
        while (!prompt.waitForFinished(int(std::max<qint64>(1, m_noticeInterval.count())))
            && prompt.state() != QProcess::NotRunning) {
            m_notice();
        }
    } else {
        prompt.waitForFinished(-1);
    }
    // An exit code means something only after a normal exit.
    if (prompt.state() != QProcess::NotRunning || prompt.exitStatus() != QProcess::NormalExit) {
        co_return Result::failure;
    }
    switch (prompt.exitCode()) {
    case allowed:
        co_return Result::success;
    case cancelled:
        co_return Result::cancel;
    // Covers refused and unknown codes alike: only 0 grants access.
    default:
        co_return Result::failure;
    }
}
