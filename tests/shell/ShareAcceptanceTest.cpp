#include "shell/ShareAcceptance.h"

#include "cloud/CloudProfile.h"
#include "cloud/local/CloudLocalContainer.h"
#include "core/ErrorMessage.h"
#include "platform/cloud/CloudError.h"
#include "platform/files/AppFolders.h"
#include "platform/files/SqliteSettingsStore.h"
#include "platform/secrets/FileKeychain.h"
#include "support/TempHome.h"

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <QDir>
#include <QProcess>
#include <QTextStream>
#include <gtest/gtest.h>

namespace {

QString qltpass()
{
    return QStringLiteral(QLT_BINARY_DIR "/src/app/qltpass");
}

// Runs a command-line program with this home's environment; (exit code, stdout, stderr).
struct ProcessRun
{
    int exitCode = -1;
    QString out;
    QString err;
};

ProcessRun run(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForFinished(60000));
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()).trimmed(),
        QString::fromUtf8(process.readAllStandardError()).trimmed()};
}

QCoro::Task<std::vector<CloudZoneID>> sharedZones(CloudLocalContainer& container)
{
    auto listing = container.sharedCloudDatabase().allRecordZones();
    co_return co_await listing;
}

QCoro::Task<CloudZoneID> makeZone(CloudLocalContainer& container, QString name)
{
    auto saving = container.privateCloudDatabase().saveRecordZone(CloudZoneID {name});
    co_return co_await saving;
}

// Fails after a turn of the event loop, as a cloud call does.
QCoro::Task<std::optional<QString>> failingAcceptance()
{
    auto turn = QCoro::sleepFor(std::chrono::milliseconds(0));
    co_await turn;
    throw CloudError(CloudErrorCode::networkFailure);
}

// An acceptance that throws ends the command with the error's Korean text, not a hang.
TEST(ShareAcceptance, AnAcceptanceThatThrowsEndsWithItsMessage)
{
    QString outText;
    QString errText;
    QTextStream out(&outText);
    QTextStream err(&errText);
    auto accepting = failingAcceptance();
    EXPECT_EQ(reportAcceptance(accepting, out, err), 1);
    EXPECT_TRUE(outText.isEmpty());
    EXPECT_EQ(errText.trimmed(),
        QStringLiteral("공유를 받지 못했어요: ") + errorMessage(CloudError(CloudErrorCode::networkFailure)));
}

// The owner makes a zone and shares it with the tool; the guest's profile accepts it with
// `qltpass --accept-share`, as a person would after getting the link.
TEST(ShareAcceptance, TheGuestProfileAcceptsASharedZoneFromTheCommandLine)
{
    TempHome home;
    const QString file = home.filePath(QStringLiteral("household/cloud.sqlite"));
    QDir().mkpath(home.filePath(QStringLiteral("household")));
    const CloudProfile guestProfile {file, QStringLiteral("narae")};
    {
        SqliteSettingsStore guestDefaults(AppFolders().standardDefaultsFile());
        guestDefaults.setValue(QString::fromLatin1(CloudProfile::kFileKey), file);
        guestDefaults.setValue(QString::fromLatin1(CloudProfile::kAccountKey), guestProfile.accountName);
        EXPECT_EQ(CloudProfile::fromSettings(guestDefaults), guestProfile);
    }

    FileKeychain valueKeys = FileKeychain::inFolder(guestProfile.keychainFolder());
    CloudLocalContainer owner(file, QStringLiteral("garam"), valueKeys);
    const QString zone = QStringLiteral("vault-0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5D");
    QCoro::waitFor(makeZone(owner, zone));
    CloudLocalContainer guest(file, guestProfile.accountName, valueKeys);
    EXPECT_TRUE(QCoro::waitFor(sharedZones(guest)).empty()); // makes the guest's account

    const auto environment = QProcessEnvironment::systemEnvironment();
    const ProcessRun shared = run(QStringLiteral(QLT_BINARY_DIR "/src/cloudtool/qltpass-cloud"),
        {QStringLiteral("--file"), file, QStringLiteral("share"), QStringLiteral("--zone"), zone,
            QStringLiteral("--to"), guestProfile.accountName},
        environment);
    ASSERT_EQ(shared.exitCode, 0) << shared.err.toStdString();

    const ProcessRun accepted = run(qltpass(), {QStringLiteral("--accept-share"), shared.out}, environment);
    EXPECT_EQ(accepted.exitCode, 0) << accepted.err.toStdString();
    EXPECT_EQ(accepted.out, QStringLiteral("공유를 받았어요. 다음 동기화 때 보관함이 보여요."));

    const auto zones = QCoro::waitFor(sharedZones(guest));
    ASSERT_EQ(zones.size(), 1u);
    EXPECT_EQ(zones.front().zoneName, zone);

    // A link that names no share is refused with a Korean reason and a failing exit code.
    const ProcessRun refused
        = run(qltpass(), {QStringLiteral("--accept-share"), shared.out + QStringLiteral("0")}, environment);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.startsWith(QStringLiteral("공유를 받지 못했어요: "))) << refused.err.toStdString();
}

} // namespace
