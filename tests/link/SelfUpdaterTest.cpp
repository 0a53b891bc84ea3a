/*
 * Exercises the self updater from version check to finished install, against a fake server on the
 * loopback and with a clock the tests step by hand. The fixture fills the settings, the server's
 * replies and the environment first, and builds the updater on the first call of updater(). A
 * check then asks the server for a version, offers a newer build through the recording prompts,
 * and on acceptance fetches the zip and installs it. Tests judge the outcome by the requests the
 * server saw, the offers and failures noted, and the count of quits. A test that changes the
 * environment, or wants the same build offered again, must reset `made` first.
 */
#include "link/update/SelfUpdater.h"

#include "UpdateFixture.h"
#include "link/update/UpdateHttp.h"
#include "link/update/UpdatePrompts.h"
#include "support/clock/SteppedClock.h"
#include "support/fakes/FakeRelayServer.h"
#include "support/fakes/MemorySettingsStore.h"

#include <QCoro/QCoroTask>

namespace {

// An application bundle of build 34 below the applications root "my apps", an update server on
// 127.0.0.1 that knows build 35, and a dummy process in the role of the running application.
class SelfUpdaterTest : public UpdateFixture
{
protected:
    SelfUpdaterTest()
    {
        bundle = makeBundle(path(QStringLiteral("my apps")), QStringLiteral("34"), QStringLiteral("old"));
        defaults.setValue(SelfUpdater::baseAddressKey, server.baseAddress());
        defaults.setValue(SelfUpdater::publicKeyKey, QString::fromLatin1(testPublicKey().toBase64()));
        // The stored code sits between a no-break space and an ideographic space; tests expect a
        // bare "QLT-AB12" in requests, so trimming has to cover more than ASCII blanks.
        defaults.setValue(SelfUpdater::updateCodeKey, QStringLiteral("\u00A0QLT-AB12\u3000"));
        // The handler reads `zipReply` and `version` at each request, so a test can change either
        // after construction. An operation other than "zip" gets the version reply.
        server.setHandler([this](const FakeRelayServer::Request& request) {
            return request.operation() == QLatin1String("zip") ? zipReply : FakeRelayServer::Reply {200, version};
        });
        running.start(QStringLiteral("sleep"), {QStringLiteral("600")});
        // The process id is read just below and is valid only once the process has started.
        running.waitForStarted();
        environment = {bundle + QStringLiteral("/Contents/bin/qltpass"), verifier(), path(QStringLiteral("my apps")),
            path(QStringLiteral("downloads")), running.processId()};
    }
    ~SelfUpdaterTest() override
    {
        running.kill();
        running.waitForFinished();
    }

    SelfUpdater& updater()
    {
        // Built late so that a test can still change settings or environment in its first lines;
        // after `made.reset()` the next call builds a fresh updater from the current values.
        if (!made) {
            made = std::make_unique<SelfUpdater>(defaults, http, clock, prompts, environment, [this] {
                ++quits;
                // Ending the dummy process gives the quit its visible effect: the process id
                // handed over in the environment stops running, as it would when the application
                // closes.
                running.kill();
            });
        }
        return *made;
    }
    // Runs the event loop until the coroutine is done, so a test can look at prompts and requests
    // right after the call.
    void check() { QCoro::waitFor(updater().check()); }
    QList<FakeRelayServer::Request> asked(const char* f) const { return server.requests(QString::fromLatin1(f)); }

    FakeRelayServer server;
    MemorySettingsStore defaults;
    NetworkUpdateHttp http {NetworkHttpClient::LoopbackHttp::allowedForTests};
    SteppedClock clock;
    RecordingPrompts prompts;
    QProcess running;
    QString bundle;
    UpdaterEnvironment environment;
    QByteArray version = "35\n";
    FakeRelayServer::Reply zipReply {404, "없어요"};
    int quits = 0;
    // Declared last and so destroyed first, while the clock, prompts, settings and HTTP client it
    // was given still exist.
    std::unique_ptr<SelfUpdater> made;
};

TEST_F(SelfUpdaterTest, TheGateNeedsABundleBelowTheApplicationsRootAndACode)
{
    EXPECT_TRUE(updater().passesGate());
    EXPECT_EQ(updater().storedUpdateCode(), QStringLiteral("QLT-AB12"));
    const QUrl url = updater().updateURL(QStringLiteral("version"));
    // The folder comes from the bundle's name, lower-cased and without its space: "QLT Pass"
    // becomes "qltpass".
    EXPECT_EQ(url.path(), QStringLiteral("/qltpass/u.php"));
    EXPECT_EQ(url.query(), QStringLiteral("c=QLT-AB12&f=version"));

    defaults.setValue(SelfUpdater::updateCodeKey, QStringLiteral(" \u3000\t"));
    EXPECT_FALSE(updater().passesGate());
    // A valid code is put back so that the refusals below can come only from the executable's
    // path.
    defaults.setValue(SelfUpdater::updateCodeKey, QStringLiteral("QLT-AB12"));
    // The first path begins with the root as text but climbs out through "..", the second is in no
    // bundle, and the third is below the root in a folder without the ".app" ending.
    for (const QString& elsewhere :
        {path(QStringLiteral("my apps")) + QStringLiteral("/../QLT Pass.app/Contents/bin/qltpass"),
            path(QStringLiteral("build/src/app/qltpass")),
            path(QStringLiteral("my apps/QLT Pass/Contents/bin/qltpass"))}) {
        made.reset();
        environment.executablePath = elsewhere;
        EXPECT_FALSE(updater().passesGate()) << elsewhere.toStdString();
        updater().checkForUpdate();
    }
    // Lets queued work run before the server is checked, since a request would start from the
    // event loop.
    QCoreApplication::processEvents();
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(SelfUpdaterTest, OnlyANewerWholeBuildNumberIsOffered)
{
    // Surrounding blanks and a plus sign are accepted. Build 34 equals the installed one and is
    // not newer, the twenty-digit number does not fit 64 bits, and a good body under status 500
    // does not count.
    const struct
    {
        int status;
        QByteArray body;
        bool offered;
    } cases[] = {
        {200, " 35\n", true},
        {200, "+35", true},
        {200, "35a", false},
        {200, "35 36", false},
        {200, "", false},
        {200, "34", false},
        {200, "99999999999999999999", false},
        {500, "35", false},
    };
    prompts.accept = false;
    for (const auto& test : cases) {
        // An updater offers a build once, so without a new one the "+35" case would stay silent
        // after " 35".
        made.reset();
        prompts.offers = 0;
        server.setHandler([&test](const FakeRelayServer::Request&) {
            return FakeRelayServer::Reply {test.status, test.body};
        });
        check();
        EXPECT_EQ(prompts.offers, test.offered ? 1 : 0) << test.body.toStdString();
    }
    EXPECT_TRUE(asked("zip").isEmpty());
    // One request for each of the eight cases: a refused answer is not asked for again.
    EXPECT_EQ(asked("version").size(), 8);
    EXPECT_EQ(asked("version").first().item(QStringLiteral("c")), QStringLiteral("QLT-AB12"));
}

TEST_F(SelfUpdaterTest, ABuildIsOfferedOncePerRunAndAHigherOneAgain)
{
    prompts.accept = false;
    check();
    check();
    EXPECT_EQ(prompts.offers, 1);
    // The declined build is remembered, which keeps the second check quiet; 36 is above 35 and
    // passes.
    EXPECT_EQ(updater().offeredBuild(), 35);
    version = "36";
    check();
    EXPECT_EQ(prompts.offers, 2);
    EXPECT_TRUE(asked("zip").isEmpty());
}

TEST_F(SelfUpdaterTest, TheBundleNamesTheFolderAndADottedBuildCountsAsZero)
{
    // Written before the first updater() call. "1.2" is not a whole number and counts as 0, so the
    // server's build 1 is already newer.
    write(bundle + QStringLiteral("/Contents/Info.json"), R"({"name": "My Pass App", "build": "1.2"})");
    prompts.accept = false;
    version = "1";
    check();
    EXPECT_EQ(prompts.offers, 1);
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().first().path, QStringLiteral("/mypassapp/u.php"));
}

TEST_F(SelfUpdaterTest, ADownloadAnsweredWithAnErrorStatusInstallsNothing)
{
    // `accept` is still true here, so each check goes on to the download.
    for (const int status : {404, 400, 500}) {
        made.reset();
        prompts.failures.clear();
        zipReply = {status, "<html>error page</html>"};
        check();
        // The text lacks the "install: " prefix, which shows that it came through downloadFailed()
        // and that no install was tried.
        EXPECT_EQ(prompts.failures, QStringList {QStringLiteral("받기 실패 (%1)").arg(status)});
        EXPECT_EQ(quits, 0);
        EXPECT_TRUE(QDir(path(QStringLiteral("downloads"))).isEmpty());
    }
    EXPECT_EQ(asked("zip").size(), 3);
    EXPECT_EQ(asked("zip").first().item(QStringLiteral("c")), QStringLiteral("QLT-AB12"));
    // The nine entries are those of the untouched build: four folders, four files and one link.
    EXPECT_EQ(UpdateBundle::scan(bundle).size(), 9);
}

TEST_F(SelfUpdaterTest, ASignedDownloadIsInstalledAndTheApplicationEnds)
{
    if (!toolsAvailable()) {
        QLT_SKIP_OR_FAIL_IN_CI() << "zip and unzip are not installed";
    }
    // Made apart from "my apps", so the installed bundle stays at build 34 until the update
    // replaces it.
    signedBundle(path(QStringLiteral("new build")), QStringLiteral("35"), QStringLiteral("new"));
    ASSERT_TRUE(zip(path(QStringLiteral("new build")), QStringLiteral("QLT Pass.app"), path(QStringLiteral("u.zip"))));
    zipReply = {200, read(path(QStringLiteral("u.zip")))};
    check();
    EXPECT_TRUE(prompts.failures.isEmpty()) << prompts.failures.join(u'\n').toStdString();
    EXPECT_EQ(quits, 1);
    EXPECT_TRUE(QDir(path(QStringLiteral("downloads"))).isEmpty()) << "the zip goes once unpacked";
    // The replacement goes on after check() returns. The new program writes its tag to the log
    // when it is opened, so a filled log marks the end of the install.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !opened().isEmpty(); }, 30000));
    EXPECT_EQ(opened(), QStringLiteral("new"));
    EXPECT_EQ(BundleInfo::read(bundle).build(), 35);
}

TEST_F(SelfUpdaterTest, ChecksFiveSecondsAfterLaunchThenEveryThreeHours)
{
    prompts.accept = false;
    updater().scheduleUpdateChecks();
    // Stops 100 ms short of the five seconds, which the next advance completes.
    clock.advance(std::chrono::milliseconds(4900));
    QCoreApplication::processEvents();
    EXPECT_TRUE(server.requests().isEmpty());
    clock.advance(std::chrono::milliseconds(100));
    // Only the delay is simulated; the request travels over a real socket and needs the event loop
    // to run.
    ASSERT_TRUE(QTest::qWaitFor([this] { return prompts.offers == 1; }, 20000));
    // 35 has been offered already, so the second check needs a higher build to become visible as
    // an offer.
    version = "36";
    // 10799 s plus the later 1 s make 10800 s, three hours; until then the first request is the
    // only one.
    clock.advance(std::chrono::seconds(10799));
    QCoreApplication::processEvents();
    EXPECT_EQ(server.requests().size(), 1);
    clock.advance(std::chrono::seconds(1));
    ASSERT_TRUE(QTest::qWaitFor([this] { return prompts.offers == 2; }, 20000));
}

TEST_F(SelfUpdaterTest, AGoneUpdaterLeavesNoSleepAndChecksNoMore)
{
    updater().scheduleUpdateChecks();
    EXPECT_EQ(clock.sleeping(), 1);
    made.reset();
    EXPECT_EQ(clock.sleeping(), 0);
    // Goes well past the five-second mark at which the dropped check would have run.
    clock.advance(std::chrono::seconds(10));
    QCoreApplication::processEvents();
    EXPECT_TRUE(server.requests().isEmpty());
}

} // namespace
