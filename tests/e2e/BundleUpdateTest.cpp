#include "link/UnattendedUpdates.h"
#include "link/UpdateFixture.h"
#include "link/update/BundleInfo.h"
#include "link/update/SelfUpdater.h"
#include "platform/files/AppFolders.h"
#include "platform/files/GroupFolder.h"
#include "platform/files/MainProcessLock.h"
#include "platform/files/SqliteSettingsStore.h"
#include "support/TempHome.h"
#include "support/fakes/FakeRelayServer.h"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <algorithm>
#include <csignal>

namespace {

// Processes whose command line names something inside `folder`: the applications started from the
// bundle and the install script working on it.
QList<qint64> processesNaming(const QString& folder)
{
    if (folder.isEmpty()) {
        return {};
    }
    const QByteArray prefix = QFile::encodeName(folder) + '/';
    QList<qint64> ids;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 id = entry.toLongLong(&number);
        QFile commandLine(QStringLiteral("/proc/") + entry + QStringLiteral("/cmdline"));
        if (!number || id == QCoreApplication::applicationPid() || !commandLine.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QList<QByteArray> arguments = commandLine.readAll().split('\0');
        if (std::any_of(
                arguments.begin(), arguments.end(), [&](const QByteArray& a) { return a.startsWith(prefix); })) {
            ids << id;
        }
    }
    return ids;
}

// The running process whose program is `program` itself (not a file since replaced), other than `not`.
qint64 processRunning(const QString& program, qint64 other)
{
    for (const qint64 id : processesNaming(QFileInfo(program).absolutePath())) {
        if (id != other && QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(id)) == program) {
            return id;
        }
    }
    return 0;
}

// Build 34 made by scripts/bundle and installed as ~/Applications/QLT Pass.app, a signing key made
// for the test (the installed copy trusts it through "updatePublicKey", as a maker's own copy would),
// and an update server on 127.0.0.1 that offers build 35 once. The application runs as a real
// process with nobody to answer its alerts (QLTPASS_UPDATE_TEST).
class BundleUpdate : public UpdateFixture
{
protected:
    void SetUp() override
    {
        for (const char* tool : {"zip", "unzip", "openssl", "strip", "dpkg", "setsid"}) {
            if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty()) {
                QLT_SKIP_OR_FAIL_IN_CI() << tool << " is not installed";
            }
        }
        write(keyFile, Crypto::randomBytes(Crypto::kEd25519KeyLength).toBase64() + '\n',
            QFile::ReadOwner | QFile::WriteOwner);
        ASSERT_NO_FATAL_FAILURE(
            runBundleScript(QDir::homePath() + QStringLiteral("/Applications"), QStringLiteral("34")));
        installed = QDir::homePath() + QStringLiteral("/Applications/QLT Pass.app");
        before = UpdateBundle::scan(installed);
        ASSERT_TRUE(QDir().mkpath(QDir::homePath() + QStringLiteral("/.config/chromium")));

        SqliteSettingsStore defaults(AppFolders().standardDefaultsFile());
        defaults.setValue(SelfUpdater::updateCodeKey, QStringLiteral("QLT-E2E"));
        defaults.setValue(SelfUpdater::baseAddressKey, server.baseAddress());
        defaults.setValue(SelfUpdater::publicKeyKey, QString::fromLatin1(publicKey().toBase64()));
        server.setHandler([this](const FakeRelayServer::Request& request) {
            if (request.operation() == QLatin1String("zip")) {
                return FakeRelayServer::Reply {200, served};
            }
            // Offered once: the application that opens after the install finds nothing newer.
            return FakeRelayServer::Reply {server.requests(QStringLiteral("version")).size() == 1 ? 200 : 404, "35\n"};
        });
    }

    void TearDown() override
    {
        if (app.state() != QProcess::NotRunning) {
            app.kill();
            app.waitForFinished(10000);
        }
        if (installed.isEmpty()) {
            return; // skipped before anything was installed
        }
        // The install script and the application it opened are no children of the test; a killed
        // script opens nothing, so this ends once neither is left.
        const QDeadlineTimer deadline(30000);
        for (QList<qint64> left = processesNaming(installed); !left.isEmpty() && !deadline.hasExpired();
             left = processesNaming(installed)) {
            for (const qint64 id : left) {
                ::kill(pid_t(id), SIGKILL);
            }
            QTest::qWait(50);
        }
        EXPECT_TRUE(processesNaming(installed).isEmpty()) << "a process of the bundle outlived the test";
    }

    QByteArray publicKey() const { return *Crypto::ed25519PublicKey(QByteArray::fromBase64(read(keyFile).trimmed())); }

    void runBundleScript(const QString& folder, const QString& build)
    {
        QProcess script;
        script.setProcessChannelMode(QProcess::ForwardedOutputChannel);
        script.start(QStringLiteral(QLT_SOURCE_DIR "/scripts/bundle"),
            {QStringLiteral("--key"), keyFile, QStringLiteral("--build"), build, QStringLiteral("--out"), folder,
                QStringLiteral("--from"), QStringLiteral(QLT_BINARY_DIR)});
        ASSERT_TRUE(script.waitForFinished(300000));
        ASSERT_EQ(script.exitCode(), 0) << script.readAllStandardError().toStdString();
    }

    // Build 35 as the server hands it out; `tamper` changes one byte of a program after signing.
    void serveBuild35(bool tamper)
    {
        const QString folder = path(QStringLiteral("served"));
        ASSERT_NO_FATAL_FAILURE(runBundleScript(folder, QStringLiteral("35")));
        newBuild = folder + QStringLiteral("/QLT Pass.app");
        if (tamper) {
            QFile program(newBuild + QStringLiteral("/Contents/bin/qltpass-cloud"));
            ASSERT_TRUE(program.open(QIODevice::ReadWrite));
            program.seek(program.size() / 2);
            char byte = 0;
            ASSERT_TRUE(program.getChar(&byte));
            program.seek(program.size() / 2);
            ASSERT_TRUE(program.putChar(char(byte ^ 0x01)));
        }
        ASSERT_TRUE(zip(folder, QStringLiteral("QLT Pass.app"), path(QStringLiteral("served.zip"))));
        served = read(path(QStringLiteral("served.zip")));
    }

    // Starts the installed application with nobody to answer its alerts; its standard error is
    // read by the test, or forwarded.
    void start(QProcess::ProcessChannelMode errors = QProcess::SeparateChannels)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
            environment.remove(QString::fromLatin1(name));
        }
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QString::fromLatin1(UnattendedUpdates::kVariable), QStringLiteral("1"));
        app.setProcessEnvironment(environment);
        app.setProcessChannelMode(errors);
        app.start(program(), {});
        ASSERT_TRUE(app.waitForStarted(10000));
    }

    // Starts the installed application, waits until it handed over to the install script and ended,
    // and then until a program at the installed path runs again and holds the main-process lock.
    void runUntilReopened()
    {
        ASSERT_NO_FATAL_FAILURE(start(QProcess::ForwardedErrorChannel));
        const qint64 first = app.processId();
        // The first check comes 5 s after launch; the server answers while the test waits.
        ASSERT_TRUE(QTest::qWaitFor([this] { return app.state() == QProcess::NotRunning; }, 180000))
            << "the application did not hand over to the install script";
        EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(app.exitCode(), 0);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return processRunning(program(), first) != 0 && MainProcessLock::isHeld(group); }, 180000))
            << "no application was opened again at " << installed.toStdString();
    }

    QString program() const { return installed + QStringLiteral("/Contents/bin/qltpass"); }

    TempHome home;
    GroupFolder group;
    QString keyFile = path(QStringLiteral("signing.key"));
    FakeRelayServer server;
    QString installed;
    QList<UpdateBundle::Entry> before;
    QString newBuild;
    QByteArray served;
    QProcess app;
};

TEST_F(BundleUpdate, ANewerSignedBuildIsDownloadedInstalledAndRuns)
{
    ASSERT_NO_FATAL_FAILURE(serveBuild35(false));
    ASSERT_NO_FATAL_FAILURE(runUntilReopened());

    EXPECT_EQ(BundleInfo::read(installed).build(), 35);
    EXPECT_NO_THROW(UpdateBundle::verify(installed, publicKey()));
    EXPECT_EQ(UpdateBundle::scan(installed), UpdateBundle::scan(newBuild));
    EXPECT_EQ(QDir(QDir::homePath() + QStringLiteral("/Applications"))
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList {QStringLiteral("QLT Pass.app")})
        << "the old bundle went with the folder the new one was unpacked in";
    ASSERT_EQ(server.requests(QStringLiteral("zip")).size(), 1);
    const FakeRelayServer::Request download = server.requests(QStringLiteral("zip")).first();
    EXPECT_EQ(download.path, QStringLiteral("/qltpass/u.php"));
    EXPECT_EQ(download.item(QStringLiteral("c")), QStringLiteral("QLT-E2E"));
    // The installed copy serves the browsers and starts at login from the bundle.
    const QString config = QDir::homePath() + QStringLiteral("/.config");
    const QJsonObject manifest = QJsonDocument::fromJson(
        read(config + QStringLiteral("/chromium/NativeMessagingHosts/com.feldmarrow.qltpass.json")))
                                     .object();
    EXPECT_EQ(
        manifest.value(QStringLiteral("path")).toString(), installed + QStringLiteral("/Contents/bin/qltpass-host"));
    EXPECT_TRUE(read(config + QStringLiteral("/autostart/qltpass.desktop"))
                    .contains(("\nExec=\"" + program() + "\" --login-item\n").toUtf8()));
}

// The running application unpacks and checks the download before it quits: a build changed after
// signing is refused with its reason while build 34 keeps running, and is remembered as refused.
TEST_F(BundleUpdate, ABuildChangedAfterSigningIsRefusedBeforeTheApplicationQuits)
{
    ASSERT_NO_FATAL_FAILURE(serveBuild35(true));
    ASSERT_NO_FATAL_FAILURE(start());
    QByteArray told;
    const QByteArray reason = "업데이트 실패: 업데이트 파일이 서명된 것과 달라요. Contents/bin/qltpass-cloud";
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            told += app.readAllStandardError();
            return told.contains(reason) || app.state() == QProcess::NotRunning;
        },
        180000))
        << told.toStdString();
    EXPECT_TRUE(told.contains(reason)) << told.toStdString();
    EXPECT_EQ(app.state(), QProcess::Running) << "refused while the application runs, which goes on";
    EXPECT_EQ(server.requests(QStringLiteral("zip")).size(), 1);
    EXPECT_EQ(UpdateBundle::scan(installed), before);
    EXPECT_EQ(QDir(QDir::homePath() + QStringLiteral("/Applications"))
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList {QStringLiteral("QLT Pass.app")})
        << "nothing unpacked is left beside the bundle";
    app.kill();
    app.waitForFinished(10000);
    EXPECT_EQ(SqliteSettingsStore(AppFolders().standardDefaultsFile()).value(SelfUpdater::refusedBuildKey),
        QVariant(qint64(35)));
}

} // namespace
