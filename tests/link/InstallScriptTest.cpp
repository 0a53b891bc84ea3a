#include "UpdateFixture.h"
#include "link/update/BundleInfo.h"
#include "link/update/BundleSwap.h"
#include "link/update/UpdateInstaller.h"
#include "link/update/UpdateStaging.h"

#include <QProcessEnvironment>
#include <cerrno>

namespace {

// The real install script under bash: a bundle tree under "my apps", the new bundle as the
// application leaves it (unpacked and checked in a hidden folder beside the bundle), and a dummy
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
        UpdateBundle::sign(bundle, testSigningKey());
        before = UpdateBundle::scan(bundle);
    }
    ~InstallScriptTest() override
    {
        running.kill();
        running.waitForFinished();
        script.kill();
        script.waitForFinished();
    }
    void SetUp() override
    {
        if (!QFile::exists(verifier())) {
            GTEST_FAIL() << "qltpass-bundle is not built";
        }
    }

    // Build 35 where the application unpacks it; returns the new bundle's path.
    QString stageNewBuild()
    {
        staging = UpdateStaging::folderPrefix(bundle) + QStringLiteral("test01");
        const QString staged = signedBundle(staging, QStringLiteral("35"), QStringLiteral("new"));
        after = UpdateBundle::scan(staged);
        return staged;
    }

    void startScript(
        const QString& staged, const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
    {
        const UpdateInstaller::Request request {
            staged, running.processId(), bundle, verifier(), QString::fromLatin1(testPublicKey().toBase64())};
        script.setProcessEnvironment(environment);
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
    // The program at the bundle path, run as the menu entry would: its tag.
    QString start() const
    {
        QProcess program;
        program.start(bundle + QStringLiteral("/Contents/bin/qltpass"), QStringList());
        program.waitForFinished(30000);
        return program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0 ? opened() : QString();
    }
    QStringList besideTheBundle() const
    {
        return QDir(apps).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    QProcess running;
    QProcess script;
    QString apps;
    QString bundle;
    QString staging;
    QList<UpdateBundle::Entry> before;
    QList<UpdateBundle::Entry> after;
};

TEST_F(InstallScriptTest, TheCheckedBundleIsSwappedInAndOpened)
{
    ASSERT_NO_FATAL_FAILURE(startScript(stageNewBuild()));
    // Nothing changes while the application still runs.
    EXPECT_FALSE(script.waitForFinished(300));
    EXPECT_EQ(UpdateBundle::scan(bundle), before);
    ASSERT_NO_FATAL_FAILURE(finish());

    EXPECT_EQ(opened(), QStringLiteral("new"));
    EXPECT_NO_THROW(UpdateBundle::verify(bundle, testPublicKey()));
    EXPECT_EQ(UpdateBundle::scan(bundle), after);
    EXPECT_TRUE(QFileInfo(bundle + QStringLiteral("/Contents/lib/libqlt.so")).isSymLink());
    EXPECT_EQ(besideTheBundle(), QStringList {QStringLiteral("QLT Pass.app")}) << "the old bundle went with its folder";
}

// The script checks once more after the application quit: a new bundle changed since is not
// swapped in, and the old application opens again.
TEST_F(InstallScriptTest, ABundleChangedAfterTheApplicationsCheckIsNotSwappedIn)
{
    const QString staged = stageNewBuild();
    write(staged + QStringLiteral("/Contents/bin/qltpass"), "#!/bin/sh\necho changed >> \"$QLT_TEST_OPENED\"\n");
    ASSERT_NO_FATAL_FAILURE(startScript(staged));
    ASSERT_NO_FATAL_FAILURE(finish());
    EXPECT_EQ(opened(), QStringLiteral("old"));
    EXPECT_EQ(UpdateBundle::scan(bundle), before);
    EXPECT_EQ(besideTheBundle(), QStringList {QStringLiteral("QLT Pass.app")});
}

// The script ended as by a crash before each of its steps: the bundle path holds a whole bundle
// that starts, the old one before the exchange and the new one after it, never none. What is left
// beside it goes with the next update.
TEST_F(InstallScriptTest, AScriptKilledAtAnyStepLeavesABundleThatStarts)
{
    const struct
    {
        int step;
        const char* build;
    } cases[] = {{1, "34"}, {2, "34"}, {3, "35"}, {4, "35"}};
    for (const auto& test : cases) {
        SCOPED_TRACE(test.step);
        QDir(bundle).removeRecursively();
        bundle = signedBundle(apps, QStringLiteral("34"), QStringLiteral("old"));
        QFile::remove(openedLog());
        if (running.state() == QProcess::NotRunning) {
            running.start(QStringLiteral("sleep"), {QStringLiteral("600")});
            running.waitForStarted();
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QLTPASS_INSTALL_STOP"), QString::number(test.step));
        ASSERT_NO_FATAL_FAILURE(startScript(stageNewBuild(), environment));
        running.kill();
        running.waitForFinished();
        ASSERT_TRUE(script.waitForFinished(60000));
        EXPECT_EQ(script.exitStatus(), QProcess::CrashExit) << "ended where it was told to";
        EXPECT_TRUE(opened().isEmpty()) << "a killed script opens nothing";

        EXPECT_NO_THROW(UpdateBundle::verify(bundle, testPublicKey()));
        EXPECT_EQ(BundleInfo::read(bundle).buildText, QLatin1String(test.build));
        EXPECT_EQ(
            start(), QLatin1String(test.build) == QLatin1String("34") ? QStringLiteral("old") : QStringLiteral("new"));
        UpdateStaging::removeLeftovers(bundle, std::chrono::seconds(0));
        EXPECT_EQ(besideTheBundle(), QStringList {QStringLiteral("QLT Pass.app")});
    }
}

// Where the file system cannot exchange two names, the new bundle goes in by two renames, and a
// second rename that fails puts the old one back.
TEST(BundleSwap, WithoutAnExchangeTwoRenamesKeepTheOldBundleUntilTheNewOneIsIn)
{
    QTemporaryDir dir;
    const QString bundle = dir.filePath(QStringLiteral("QLT Pass.app"));
    const QString staged = dir.filePath(QStringLiteral(".QLT Pass.app.update-x/QLT Pass.app"));
    const auto put = [](const QString& folder, const QByteArray& tag) {
        QDir().mkpath(folder);
        QFile file(folder + QStringLiteral("/tag"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(tag);
    };
    const auto tag = [](const QString& folder) {
        QFile file(folder + QStringLiteral("/tag"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    put(bundle, "old");
    put(staged, "new");
    int calls = 0;
    const BundleSwap::Exchange unsupported = [&calls](const QByteArray&, const QByteArray&) {
        ++calls;
        return EINVAL;
    };
    EXPECT_EQ(BundleSwap::swap(staged, bundle, unsupported), std::nullopt);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(tag(bundle), "new");
    EXPECT_EQ(tag(staged + QStringLiteral(".previous")), "old");

    // Nothing to put in: the old bundle stays where it is.
    EXPECT_NE(BundleSwap::swap(dir.filePath(QStringLiteral("missing.app")), bundle, unsupported), std::nullopt);
    EXPECT_EQ(tag(bundle), "new");

    // Any other failure of the exchange moves nothing.
    const BundleSwap::Exchange denied = [](const QByteArray&, const QByteArray&) { return EACCES; };
    put(staged, "newer");
    EXPECT_NE(BundleSwap::swap(staged, bundle, denied), std::nullopt);
    EXPECT_EQ(tag(bundle), "new");
    EXPECT_EQ(tag(staged), "newer");

    // The real exchange, where the file system has it, in one step.
    if (BundleSwap::swap(staged, bundle) == std::nullopt) {
        EXPECT_EQ(tag(bundle), "newer");
        EXPECT_EQ(tag(staged), "new");
    }
}

} // namespace
