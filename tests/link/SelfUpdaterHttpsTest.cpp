/*
 * Runs whole update checks over TLS: SelfUpdater asks the loopback server for a version and a zip,
 * unpacks and checks the bundle, and calls back to quit so that the new build can be put in place.
 * The fixture keeps what the server replies in version and zipReply, which a test changes between
 * checks. Settings and files outlive an updater, so dropping made and asking for it again plays a
 * restart. The tests cover an install, refused bundles, a download that never ends and faults of
 * the connection.
 */
#include "UpdateFixture.h"
#include "link/update/SelfUpdater.h"
#include "link/update/UpdateHttp.h"
#include "support/LoopbackHttpsServer.h"
#include "support/clock/SteppedClock.h"
#include "support/fakes/MemorySettingsStore.h"

#include <QCoro/QCoroTask>
#include <QSslConfiguration>
#include <QUrlQuery>
#include <functional>

// The self-updater as the product runs it: https only, against an update server on 127.0.0.1 whose
// certificate was made by an authority only this test trusts (added to the default TLS settings,
// which every request of the transport starts from).
namespace {

class SelfUpdaterHttpsTest : public UpdateFixture
{
protected:
    void SetUp() override
    {
        certificates = TestCertificates::make(dir.path());
        if (!certificates.isValid()) {
            QLT_SKIP_OR_FAIL_IN_CI() << "needs the openssl command and a TLS backend";
        }
        if (!toolsAvailable()) {
            QLT_SKIP_OR_FAIL_IN_CI() << "zip and unzip are not installed";
        }
        // Kept before the authority is added, because trust() builds on this copy and TearDown
        // puts it back.
        untrusting = QSslConfiguration::defaultConfiguration();
        trust(true);
        // The reply is looked up at each request, so a test can change version or zipReply while
        // the server runs. A request without f=zip gets the version.
        server = std::make_unique<LoopbackHttpsServer>(
            certificates.server, certificates.serverKey, [this](const QByteArray& target) {
                const QString f
                    = QUrlQuery(QUrl(QString::fromLatin1(target)).query()).queryItemValue(QStringLiteral("f"));
                if (f == QLatin1String("zip")) {
                    ++zipRequests;
                    return zipReply;
                }
                return LoopbackHttpsServer::Reply {200, version};
            });
        bundle = makeBundle(path(QStringLiteral("my apps")), QStringLiteral("34"), QStringLiteral("old"));
        // The state of the installed bundle, which a refused update has to leave exactly as it is.
        before = UpdateBundle::scan(bundle);
        defaults.setValue(SelfUpdater::baseAddressKey, server->url().toString());
        defaults.setValue(SelfUpdater::publicKeyKey, QString::fromLatin1(testPublicKey().toBase64()));
        defaults.setValue(SelfUpdater::updateCodeKey, QStringLiteral("QLT-AB12"));
        // Has to run before environment is filled in below, since a QProcess has no process id
        // until it has started.
        running.start(QStringLiteral("sleep"), {QStringLiteral("600")});
        running.waitForStarted();
        environment = {bundle + QStringLiteral("/Contents/bin/qltpass"), verifier(), path(QStringLiteral("my apps")),
            path(QStringLiteral("downloads")), running.processId()};
    }
    void TearDown() override
    {
        if (certificates.isValid()) {
            // The default TLS settings belong to the whole process: left in place, the test
            // authority would be trusted by later tests too.
            QSslConfiguration::setDefaultConfiguration(untrusting);
        }
        running.kill();
        running.waitForFinished();
    }

    void trust(bool trusted)
    {
        // Starts from the saved settings and not from the current ones, so trust(false) really
        // drops the authority and repeated calls do not add it twice.
        QSslConfiguration configuration = untrusting;
        if (trusted) {
            configuration.addCaCertificate(certificates.authority);
        }
        QSslConfiguration::setDefaultConfiguration(configuration);
    }

    // A new updater is a new run of the application: only the settings carry over.
    SelfUpdater& updater()
    {
        if (!made) {
            // Made on first use, after SetUp or the test has written the settings and environment.
            // The callback plays the application quitting: it ends the process whose id the
            // updater was given.
            made = std::make_unique<SelfUpdater>(defaults, *http, clock, prompts, environment, [this] {
                ++quits;
                running.kill();
            });
        }
        return *made;
    }
    // Runs the event loop until the check is over, with its prompts and download, so the tests can
    // look at the outcome right after it.
    void check() { QCoro::waitFor(updater().check()); }

    QString zipOf(const QString& folder, const QString& entry = QStringLiteral("QLT Pass.app"))
    {
        // A number in each name keeps the entries of one case out of the archive of another.
        const QString file = path(QStringLiteral("served ") + QString::number(++zips) + QStringLiteral(".zip"));
        EXPECT_TRUE(zip(folder, entry, file));
        return file;
    }
    // Everything beside the installed bundle, hidden folders included.
    QStringList besideTheBundle() const
    {
        return QDir(path(QStringLiteral("my apps"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    TestCertificates certificates;
    QSslConfiguration untrusting;
    std::unique_ptr<LoopbackHttpsServer> server;
    // The line break belongs to the test: the updater has to read 35 from this as well as from the
    // bare "35" used further down.
    QByteArray version = "35\n";
    // Until a test sets a zip, a download is answered with 404.
    LoopbackHttpsServer::Reply zipReply {404, "없어요"};
    int zipRequests = 0;
    MemorySettingsStore defaults;
    // Held by pointer so that a test can replace it as a restart would. The updater refers to the
    // object, so made has to be reset first.
    std::unique_ptr<NetworkUpdateHttp> http = std::make_unique<NetworkUpdateHttp>();
    SteppedClock clock;
    RecordingPrompts prompts;
    QProcess running;
    QString bundle;
    QList<UpdateBundle::Entry> before;
    UpdaterEnvironment environment;
    int quits = 0;
    int zips = 0;
    // Declared last and so destroyed first, while the transport, clock, prompts and settings it
    // was given still exist.
    std::unique_ptr<SelfUpdater> made;
};

TEST_F(SelfUpdaterHttpsTest, ANewerSignedBuildIsCheckedInstalledAndOpened)
{
    signedBundle(path(QStringLiteral("new build")), QStringLiteral("35"), QStringLiteral("new"));
    zipReply = {200, read(zipOf(path(QStringLiteral("new build"))))};
    check();
    EXPECT_TRUE(prompts.failures.isEmpty()) << prompts.failures.join(u'\n').toStdString();
    EXPECT_EQ(prompts.offers, 1);
    EXPECT_EQ(quits, 1);
    EXPECT_TRUE(updater().problem().isEmpty());
    EXPECT_TRUE(QDir(path(QStringLiteral("downloads"))).isEmpty()) << "the zip goes once unpacked";
    // The swap and the start of the new build happen in another process after the quit, so check()
    // returning does not mean they are done.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !opened().isEmpty(); }, 30000));
    EXPECT_EQ(opened(), QStringLiteral("new"));
    EXPECT_NO_THROW(UpdateBundle::verify(bundle, testPublicKey()));
    EXPECT_EQ(BundleInfo::read(bundle).build(), 35);
    EXPECT_EQ(besideTheBundle(), QStringList {QStringLiteral("QLT Pass.app")}) << "the old bundle went with its folder";
}

// Each is refused while the application still runs, told once with its reason, and the build the
// server named is not offered again, in this run or the next, until the server names another.
TEST_F(SelfUpdaterHttpsTest, ARefusedDownloadIsToldBeforeQuittingAndNotOfferedAgain)
{
    if (QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty()) {
        QLT_SKIP_OR_FAIL_IN_CI() << "python3 is not installed (it writes a zip with a name climbing out)";
    }
    const QString notAllowed = QStringLiteral("업데이트에 허용되지 않는 파일이 있어요. ");
    const struct
    {
        const char* name;
        // A function, so that each bundle is built when its case comes up and not while the table
        // is being made.
        std::function<QByteArray()> served;
        QString message;
    } cases[] = {
        {"an older signed build",
            [this] {
                // The server names 35 but the zip holds 33: the build inside the bundle decides,
                // not the number announced.
                signedBundle(path("older"), "33", "older");
                return read(zipOf(path("older")));
            },
            QStringLiteral("받은 업데이트가 지금 버전보다 새 버전이 아니에요. (받은 빌드 33, 지금 빌드 34)")},
        {"the running build signed again",
            [this] {
                // An equal build is refused too; it has to be strictly newer.
                signedBundle(path("same"), "34", "same");
                return read(zipOf(path("same")));
            },
            QStringLiteral("받은 업데이트가 지금 버전보다 새 버전이 아니에요. (받은 빌드 34, 지금 빌드 34)")},
        {"another key's signature",
            [this] {
                // The signature itself is well made, but by a key other than the one whose public
                // half is in the settings.
                UpdateBundle::sign(makeBundle(path("other key"), "35", "bad"), QByteArray(32, '\x05'));
                return read(zipOf(path("other key")));
            },
            QStringLiteral("업데이트 서명이 맞지 않아요.")},
        {"a name climbing out of the bundle",
            [this] {
                signedBundle(path("climbing"), "35", "bad");
                const QString file = zipOf(path("climbing"));
                QProcess python;
                // Appends one entry to the finished archive. From the unpacking folder, "QLT
                // Pass.app/.." leads back to that folder and the second ".." to its parent, so the
                // file would land outside.
                python.start(QStringLiteral("python3"),
                    {QStringLiteral("-c"),
                        QStringLiteral("import sys, zipfile\n"
                                       "zipfile.ZipFile(sys.argv[1], 'a').writestr('QLT Pass.app/../../escaped', 'x')"),
                        file});
                EXPECT_TRUE(python.waitForFinished(30000) && python.exitCode() == 0);
                return read(file);
            },
            notAllowed + QStringLiteral("QLT Pass.app/../../escaped")},
        {"a link leading out of the bundle",
            [this] {
                const QString b = signedBundle(path("link"), "35", "bad");
                // The link is also missing from what was signed, yet the expected message is the
                // one for files that are not allowed, so that check has to speak first.
                QFile::link(QStringLiteral("/etc"), b + QStringLiteral("/Contents/lib/escape"));
                return read(zipOf(path("link")));
            },
            notAllowed + QStringLiteral("Contents/lib/escape")},
        {"a file changed after signing",
            [this] {
                const QString b = signedBundle(path("altered"), "35", "bad");
                // The signature still fits the signed list; it is the content of this file that no
                // longer matches it.
                write(b + "/Contents/Resources/읽어 보기.txt", "changed");
                return read(zipOf(path("altered")));
            },
            QStringLiteral("업데이트 파일이 서명된 것과 달라요. Contents/Resources/읽어 보기.txt")},
        {"the bundle inside a folder",
            [this] {
                // The archive has "inner" at its top and the bundle one level below, where it must
                // not be searched for.
                signedBundle(path("nested/inner"), "35", "bad");
                return read(zipOf(path("nested"), QStringLiteral("inner")));
            },
            QStringLiteral("업데이트 파일에 앱 묶음이 없어요.")},
        {"a zip cut short",
            [this] {
                signedBundle(path("cut"), "35", "bad");
                const QByteArray whole = read(zipOf(path("cut")));
                // A zip keeps its directory of entries at the end, so the first half has none.
                return whole.left(whole.size() / 2);
            },
            QStringLiteral("받은 업데이트 파일이 온전한 zip 파일이 아니에요.")},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // Each case begins as a first run. Without removing the refused build, 35 would still be
        // barred by the case before and never offered; the new prompts also undo accept = false.
        made.reset();
        prompts = RecordingPrompts();
        defaults.remove(SelfUpdater::refusedBuildKey);
        version = "35";
        zipRequests = 0;
        zipReply = {200, test.served()};

        check();
        EXPECT_EQ(prompts.failures, QStringList {QStringLiteral("install: ") + test.message});
        EXPECT_EQ(quits, 0);
        EXPECT_EQ(UpdateBundle::scan(bundle), before);
        EXPECT_EQ(besideTheBundle(), QStringList {QStringLiteral("QLT Pass.app")}) << "nothing unpacked is left";
        EXPECT_TRUE(QDir(path(QStringLiteral("downloads"))).isEmpty()) << "the zip goes once unpacked";
        // What is remembered is the build the server named, even where the bundle inside said 33
        // or 34.
        EXPECT_EQ(updater().refusedBuild(), 35);

        check();
        made.reset(); // the next run
        check();
        // Three checks made one offer and one download: the second was stopped by the same
        // updater, the third by a new one that could know of the refusal only from the settings.
        EXPECT_EQ(prompts.offers, 1);
        EXPECT_EQ(zipRequests, 1);
        EXPECT_EQ(prompts.failures.size(), 1) << "told once";

        // The offer of 36 is declined, so it is counted without another download.
        prompts.accept = false;
        version = "36";
        check();
        EXPECT_EQ(prompts.offers, 2) << "a newer build is offered again";
    }
}

// A server that keeps sending a byte now and then never trips the idle time-out; the download's
// deadline ends it all the same (shortened here: only the deadline can end a trickle that never does).
TEST_F(SelfUpdaterHttpsTest, ADownloadThatNeverEndsEndsAtItsDeadline)
{
    zipReply.trickle = true;
    // Only the download deadline is cut, to 300 milliseconds. The other two stay at a minute or
    // more, so neither can end the transfer first.
    updater().setTimeouts({std::chrono::seconds(60), std::chrono::seconds(120), std::chrono::milliseconds(300)});
    check();
    EXPECT_EQ(zipRequests, 1);
    // The message comes without the "install: " of the refused bundles: this failure is told as
    // one of the download.
    EXPECT_EQ(prompts.failures, QStringList {QStringLiteral("서버가 제때 응답하지 않았어요.")});
    EXPECT_EQ(quits, 0);
    EXPECT_TRUE(QDir(path(QStringLiteral("downloads"))).isEmpty());
    EXPECT_EQ(updater().refusedBuild(), 0) << "a download that failed is offered again in the next run";
    // The shortened value was for this updater alone; this checks the default that applies
    // otherwise.
    EXPECT_EQ(SelfUpdater::Timeouts().download, std::chrono::minutes(15));
}

// The two faults of the set-up a person can mend are named in the settings tab "정보"; the line
// goes once the server answers.
TEST_F(SelfUpdaterHttpsTest, AnHttpAddressAndAnUntrustedServerAreNamed)
{
    // The last check below reaches an offer; declining it ends the test there, with nothing
    // downloaded.
    prompts.accept = false;
    int changes = 0;
    trust(false);
    updater().onProblemChanged([&changes] { ++changes; });
    check();
    EXPECT_EQ(updater().problem(), SelfUpdater::certificateProblem);
    EXPECT_TRUE(server->targets().isEmpty()) << "nothing is asked of a server that was not verified";
    check();
    EXPECT_EQ(changes, 1) << "told again only when it changes";

    // The authority added, the application started again (the system's roots are read once a run).
    trust(true);
    // The updater goes before the transport it refers to, and the new transport is made after the
    // authority is trusted.
    made.reset();
    http = std::make_unique<NetworkUpdateHttp>();
    changes = 0;
    // The earlier callback went with the old updater, so the new one needs its own.
    updater().onProblemChanged([&changes] { ++changes; });
    // Same host and port as before, so the scheme alone is what gets the address turned down.
    defaults.setValue(SelfUpdater::baseAddressKey, QStringLiteral("http://127.0.0.1:%1").arg(server->serverPort()));
    check();
    EXPECT_EQ(updater().problem(), SelfUpdater::insecureAddressProblem);
    EXPECT_TRUE(server->targets().isEmpty()) << "nothing is sent in the clear";

    defaults.setValue(SelfUpdater::baseAddressKey, server->url().toString());
    check();
    EXPECT_TRUE(updater().problem().isEmpty());
    // One change when the insecure address was named and one when the problem was cleared.
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(prompts.offers, 1);
    EXPECT_TRUE(prompts.failures.isEmpty());
}

} // namespace
