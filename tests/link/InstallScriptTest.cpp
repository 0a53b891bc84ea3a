#include "UpdateFixture.h"
#include "link/update/UpdateInstaller.h"

#include <functional>

namespace {

// The real install script under bash: a bundle tree under "my apps", a downloaded zip, and a dummy
// process in the role of the running application, which the test ends when the script may go on.
class InstallScriptTest : public UpdateFixture
{
protected:
    InstallScriptTest()
    {
        running.start(QStringLiteral("sleep"), {QStringLiteral("600")});
        running.waitForStarted();
        apps = path(QStringLiteral("my apps"));
        bundle = makeBundle(apps, QStringLiteral("34"), QStringLiteral("old"));
        before = UpdateBundle::scan(bundle);
        qputenv("TMPDIR", QFile::encodeName(path(QStringLiteral("tmp"))));
        QDir().mkpath(path(QStringLiteral("tmp")));
    }
    ~InstallScriptTest() override
    {
        running.kill();
        running.waitForFinished();
        script.kill();
        script.waitForFinished();
        qunsetenv("TMPDIR");
    }
    void SetUp() override
    {
        if (!toolsAvailable()) {
            QLT_SKIP_OR_FAIL_IN_CI() << "zip and unzip are not installed";
        }
        if (!QFile::exists(verifier())) {
            GTEST_FAIL() << "qltpass-bundle is not built";
        }
    }

    // A zip of `entry` in the folder `source`.
    QString zipOf(const QString& source, const QString& entry = QStringLiteral("QLT Pass.app"))
    {
        QString file = path(QStringLiteral("download ") + QString::number(++zips) + QStringLiteral(".zip"));
        EXPECT_TRUE(zip(source, entry, file));
        return file;
    }

    void startScript(const QString& zipPath, const QString& checker = {})
    {
        const UpdateInstaller::Request request {zipPath, running.processId(), bundle,
            checker.isEmpty() ? verifier() : checker, QString::fromLatin1(testPublicKey().toBase64())};
        script.start(QStringLiteral("/bin/bash"), UpdateInstaller::bashArguments(request));
        ASSERT_TRUE(script.waitForStarted());
    }
    // Ends the dummy application and waits until the script opened a program at the bundle path.
    void finish()
    {
        running.kill();
        running.waitForFinished();
        ASSERT_TRUE(script.waitForFinished(60000));
        EXPECT_EQ(script.exitCode(), 0);
        ASSERT_TRUE(QTest::qWaitFor([this] { return !opened().isEmpty(); }, 30000));
    }
    void install(const QString& zipPath)
    {
        ASSERT_NO_FATAL_FAILURE(startScript(zipPath));
        ASSERT_NO_FATAL_FAILURE(finish());
    }
    void expectOldBundle(const char* why)
    {
        EXPECT_EQ(UpdateBundle::scan(bundle), before) << why;
        EXPECT_EQ(opened(), QStringLiteral("old")) << why;
        EXPECT_FALSE(QFile::exists(bundle + QStringLiteral(".old"))) << why;
        EXPECT_TRUE(QDir(path(QStringLiteral("tmp"))).isEmpty()) << why;
    }

    QProcess running;
    QProcess script;
    QString apps;
    QString bundle;
    QList<UpdateBundle::Entry> before;
    int zips = 0;
};

TEST_F(InstallScriptTest, ASignedUpdateIsSwappedInAndOpened)
{
    const QString source = path(QStringLiteral("new build"));
    const QString update = signedBundle(source, QStringLiteral("35"), QStringLiteral("new"));
    // A spare left by an earlier run goes before the bundle is moved aside.
    write(bundle + QStringLiteral(".old/Contents/stale"), "stale");
    ASSERT_NO_FATAL_FAILURE(startScript(zipOf(source)));
    // Nothing changes while the application still runs.
    EXPECT_FALSE(script.waitForFinished(300));
    EXPECT_EQ(UpdateBundle::scan(bundle), before);
    ASSERT_NO_FATAL_FAILURE(finish());

    EXPECT_EQ(opened(), QStringLiteral("new"));
    EXPECT_NO_THROW(UpdateBundle::verify(bundle, testPublicKey()));
    EXPECT_EQ(UpdateBundle::scan(bundle), UpdateBundle::scan(update));
    EXPECT_TRUE(QFileInfo(bundle + QStringLiteral("/Contents/lib/libqlt.so")).isSymLink());
    EXPECT_FALSE(QFile::exists(bundle + QStringLiteral(".old")));
    EXPECT_TRUE(QDir(path(QStringLiteral("tmp"))).isEmpty());
}

TEST_F(InstallScriptTest, AnUpdateThatIsNotWhatTheMakerSignedLeavesTheOldBundle)
{
    const struct
    {
        const char* name;
        std::function<QString()> makeZip;
    } cases[] = {
        {"unsigned",
            [this] {
                makeBundle(path("unsigned"), "35", "bad");
                return zipOf(path("unsigned"));
            }},
        {"altered after signing",
            [this] {
                const QString b = signedBundle(path("altered"), "35", "bad");
                write(b + "/Contents/Resources/읽어 보기.txt", "changed");
                return zipOf(path("altered"));
            }},
        {"an extra program",
            [this] {
                const QString b = signedBundle(path("extra"), "35", "bad");
                write(b + "/Contents/bin/qltpass-host", "#!/bin/sh\n", QFile::ReadOwner | QFile::ExeOwner);
                return zipOf(path("extra"));
            }},
        {"signed by another key",
            [this] {
                const QString b = makeBundle(path("other key"), "35", "bad");
                UpdateBundle::sign(b, QByteArray(32, '\x05'));
                return zipOf(path("other key"));
            }},
        {"the bundle inside a folder",
            [this] {
                signedBundle(path("nested/inner"), "35", "bad");
                return zipOf(path("nested"), "inner");
            }},
        {"not a zip",
            [this] {
                write(path("broken.zip"), "PK this is no archive");
                return path("broken.zip");
            }},
    };
    for (const auto& test : cases) {
        const QString zipPath = test.makeZip();
        QFile::remove(openedLog());
        if (running.state() == QProcess::NotRunning) {
            running.start(QStringLiteral("sleep"), {QStringLiteral("600")});
            running.waitForStarted();
        }
        ASSERT_NO_FATAL_FAILURE(install(zipPath)) << test.name;
        expectOldBundle(test.name);
    }
}

// The copy of the new bundle fails half way (the file-size limit of `ulimit -f`, set once the
// script has unpacked and checked the update and waits): the old bundle comes back unchanged.
TEST_F(InstallScriptTest, ACopyThatFailsHalfWayPutsTheOldBundleBack)
{
    if (QStandardPaths::findExecutable(QStringLiteral("prlimit")).isEmpty()) {
        QLT_SKIP_OR_FAIL_IN_CI() << "prlimit is not installed";
    }
    const QString source = path(QStringLiteral("big build"));
    const QString update = makeBundle(source, QStringLiteral("35"), QStringLiteral("new"));
    write(update + QStringLiteral("/Contents/lib/libbig.so"), QByteArray(512 * 1024, 'b'));
    UpdateBundle::sign(update, testSigningKey());
    // The checker notes when it has run, so the limit is set only on the copy.
    const QString checked = path(QStringLiteral("checked"));
    const QString checker = path(QStringLiteral("checker.sh"));
    write(checker,
        QStringLiteral("#!/bin/sh\n\"%1\" \"$@\"; rc=$?; touch \"%2\"; exit $rc\n").arg(verifier(), checked).toUtf8(),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    ASSERT_NO_FATAL_FAILURE(startScript(zipOf(source), checker));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(checked); }, 30000));
    QProcess limit;
    limit.start(QStringLiteral("prlimit"),
        {QStringLiteral("--pid"), QString::number(script.processId()), QStringLiteral("--fsize=65536")});
    ASSERT_TRUE(limit.waitForFinished(30000));
    ASSERT_EQ(limit.exitCode(), 0) << limit.readAllStandardError().toStdString();
    ASSERT_NO_FATAL_FAILURE(finish());
    expectOldBundle("a copy cut short");
}

} // namespace
