#include "shell/ShareAcceptance.h"

#include "cloud/CloudAccountContainer.h"
#include "cloud/CloudProfile.h"
#include "core/ErrorMessage.h"
#include "core/Vault.h"
#include "platform/BlockingWait.h"
#include "platform/RealPlatform.h"
#include "platform/files/GroupFolder.h"
#include "platform/files/MainProcessLock.h"
#include "platform/files/SettingsError.h"
#include "platform/secrets/FileKeychain.h"
#include "platform/secrets/PasswordPrompt.h"
#include "shared/SharedDefaults.h"
#include "shell/ProfileWriter.h"

#include <QCoro/QCoroTask>
#include <QTextStream>

namespace {

// Accepting a share needs no unlock, so nobody is ever asked for a password here.
class NoPasswordPrompt final : public PasswordPrompt
{
public:
    QCoro::Task<std::optional<QString>> askPassword(QString, QString, int) override { co_return std::nullopt; }
};

QCoro::Task<std::optional<QString>> accept(Vault& vault, QString url)
{
    auto accepting = vault.acceptShare(url);
    co_await accepting;
    co_return vault.syncError();
}

} // namespace

int acceptShareFromCommandLine(const QString& url)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    try {
        // Written by one process at a time: a running instance elsewhere (or one still quitting
        // after the patience) keeps the profile, and this one touches nothing.
        const GroupFolder group;
        const MainProcessLock writer(group, std::chrono::seconds(ProfileWriter::kPatienceSeconds));
        if (!writer.isHolding()) {
            err << (writer.couldOpen() ? ProfileWriter::busyMessage() : ProfileWriter::unguardedMessage(group))
                << Qt::endl;
            return 1;
        }
        NoPasswordPrompt prompt;
        RealPlatform real(prompt);
        // The lock is held, but no window is unlocked: a flag a crash left set must not count.
        real.platform().sharedDefaults.setValue(SharedDefaults::Keys::macUnlocked, false);
        const CloudProfile profile = CloudProfile::fromSettings(real.platform().standardDefaults);
        FileKeychain valueKeys = FileKeychain::inFolder(profile.keychainFolder());
        const auto container = profile.makeContainer(valueKeys, real.platform().privateKeychain);
        Vault vault(real.platform(), container.get());
        auto accepting = accept(vault, url);
        return reportAcceptance(accepting, out, err);
    } catch (const std::exception& error) {
        err << QStringLiteral("공유를 받지 못했어요: ") << QString::fromUtf8(error.what()) << Qt::endl;
        return 1;
    }
}

int reportAcceptance(QCoro::Task<std::optional<QString>>& accepting, QTextStream& out, QTextStream& err)
{
    std::optional<QString> failure;
    try {
        failure = BlockingWait::wait(accepting);
    } catch (const std::exception& error) {
        failure = errorMessage(error);
    }
    if (failure) {
        err << QStringLiteral("공유를 받지 못했어요: ") << *failure << Qt::endl;
        return 1;
    }
    out << QStringLiteral("공유를 받았어요. 다음 동기화 때 보관함이 보여요.") << Qt::endl;
    return 0;
}
