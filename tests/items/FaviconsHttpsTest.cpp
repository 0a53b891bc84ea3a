/*
 * Runs the site icon cache over real TLS against a local server. Favicons asks for ordinary https
 * addresses; the resolver turns each into a path on the local server, where the answers table
 * supplies the reply. The test authority is added to the process-wide TLS configuration before any
 * request and taken out again afterwards. Downloads finish through the event loop, so tests call
 * image(), wait until the state leaves loading, and then look at the state and the targets the
 * server saw.
 */
#include "PaddedPng.h"
#include "items/look/Favicons.h"
#include "platform/HttpClient.h"
#include "support/LoopbackHttpsServer.h"
#include "support/fakes/MemorySettingsStore.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Site icons fetched over real TLS from a server on 127.0.0.1 whose authority only this test trusts.
namespace {

// Sends every request to the local server, keeping the asked host as the first path segment, so
// "https://www.shop.test/x" arrives as "/www.shop.test/x". The real client does the TLS.
class LoopbackResolver final : public HttpClient
{
public:
    LoopbackResolver(HttpClient& real, QUrl server)
        : m_real(real)
        , m_server(std::move(server))
    { }

    QCoro::Task<HttpResponse> get(QUrl url) override
    {
        // The copy keeps the server's scheme and port; only path and query are replaced. The host
        // has to move into the path because otherwise the server could not tell the sources apart.
        QUrl local = m_server;
        local.setPath(QLatin1Char('/') + url.host() + url.path());
        local.setQuery(url.query());
        auto request = m_real.get(local);
        co_return co_await request;
    }
    void cancelAll() override { m_real.cancelAll(); }

private:
    HttpClient& m_real;
    QUrl m_server;
};

class FaviconsOverHttps : public ::testing::Test
{
protected:
    void SetUp() override
    {
        certificates = TestCertificates::make(dir.path());
        // GoogleTest calls TearDown even after a skip in SetUp, so TearDown repeats this check:
        // until the next step, saved holds no real configuration to restore.
        if (!certificates.isValid()) {
            GTEST_SKIP() << "needs the openssl command and a TLS backend";
        }
        saved = QSslConfiguration::defaultConfiguration();
        QSslConfiguration trusting = saved;
        trusting.addCaCertificate(certificates.authority);
        // This default applies to the whole process, so without the restore in TearDown later
        // tests would trust the test authority too.
        QSslConfiguration::setDefaultConfiguration(trusting);
        settings.registerDefaults({{QStringLiteral("siteIcons"), true}});
        // The table is read when a request arrives, so tests can add answers after SetUp. A target
        // without an entry gets a 404, which makes Favicons go on to its next source.
        server = std::make_unique<LoopbackHttpsServer>(
            certificates.server, certificates.serverKey, [this](const QByteArray& target) {
                return answers.value(target, LoopbackHttpsServer::Reply {404, "missing"});
            });
        resolver = std::make_unique<LoopbackResolver>(client, server->url());
        icons = std::make_unique<Favicons>(*resolver, settings, folder, QStringLiteral("service.test"));
    }

    void TearDown() override
    {
        if (certificates.isValid()) {
            QSslConfiguration::setDefaultConfiguration(saved);
        }
    }

    void waitWhileLoading(const QString& host)
    {
        QElapsedTimer timer;
        timer.start();
        // The event loop has to run here, since the client and the server both work in this
        // thread. After 20 seconds the wait gives up with the state still loading, and the test's
        // own checks then fail.
        while (icons->state(host) == Favicons::State::loading && timer.elapsed() < 20'000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
    }

    QList<QByteArray> targetsFor(const QByteArray& host) const
    {
        QList<QByteArray> out;
        for (const QByteArray& target : server->targets()) {
            // A substring match, so it also counts the www address and the icon service's address,
            // which names the host in its query.
            if (target.contains(host)) {
                out.append(target);
            }
        }
        return out;
    }

    // The order matters: folder is computed from dir, and members are destroyed in reverse, so
    // icons goes before the resolver it refers to, and the resolver before the client.
    QTemporaryDir dir;
    QString folder = dir.filePath(QStringLiteral("favicons"));
    TestCertificates certificates;
    QSslConfiguration saved;
    MemorySettingsStore settings;
    QHash<QByteArray, LoopbackHttpsServer::Reply> answers;
    std::unique_ptr<LoopbackHttpsServer> server;
    NetworkHttpClient client {NetworkHttpClient::Limits {}, NetworkHttpClient::LoopbackHttp::refused};
    std::unique_ptr<LoopbackResolver> resolver;
    std::unique_ptr<Favicons> icons;
};

TEST_F(FaviconsOverHttps, FallsBackInOrderUntilAnIconPasses)
{
    // The first source gives a picture only 16 wide and the second an error, so only the third can
    // supply the icon.
    answers.insert("/shop.test/apple-touch-icon.png", {200, paddedPng(16, 400)}); // too narrow
    answers.insert("/www.shop.test/apple-touch-icon.png", {500, "oops"});
    answers.insert("/service.test/s2/favicons?domain=shop.test&sz=128", {200, paddedPng(64, 600)});
    const QString host = QStringLiteral("shop.test");
    EXPECT_EQ(icons->image(host), std::nullopt);
    EXPECT_EQ(icons->image(host), std::nullopt) << "asked again while loading";
    waitWhileLoading(host);
    EXPECT_EQ(server->targets(),
        (QList<QByteArray> {"/shop.test/apple-touch-icon.png", "/www.shop.test/apple-touch-icon.png",
            "/service.test/s2/favicons?domain=shop.test&sz=128"}))
        << "each source once, in order";
    ASSERT_TRUE(icons->image(host));
    EXPECT_EQ(icons->version(), 1);
    QFile file(folder + QStringLiteral("/shop.test.png"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), paddedPng(64, 600));
}

TEST_F(FaviconsOverHttps, AcceptanceAtTheLimits)
{
    // All three hosts sit at a limit: 301 bytes pass and 300 do not, and one byte over the maximum
    // is refused. The two refused hosts end as failed because their other sources answer 404.
    answers.insert("/exact.test/apple-touch-icon.png", {200, paddedPng(32, 301)});
    answers.insert("/short.test/apple-touch-icon.png", {200, paddedPng(32, 300)});
    answers.insert("/huge.test/apple-touch-icon.png", {200, paddedPng(64, SiteIconLoader::kMaximumBytes + 1)});
    for (const char* name : {"exact.test", "short.test", "huge.test"}) {
        icons->image(QString::fromLatin1(name));
        waitWhileLoading(QString::fromLatin1(name));
    }
    EXPECT_EQ(icons->state(QStringLiteral("exact.test")), Favicons::State::inMemory);
    // One request is enough, since an accepted icon ends the search.
    EXPECT_EQ(targetsFor("exact.test").size(), 1);
    EXPECT_EQ(icons->state(QStringLiteral("short.test")), Favicons::State::failed);
    EXPECT_EQ(icons->state(QStringLiteral("huge.test")), Favicons::State::failed);
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/short.test.png")));
}

TEST_F(FaviconsOverHttps, FailuresAreRememberedForTheProcess)
{
    const QString host = QStringLiteral("down.test");
    icons->image(host);
    waitWhileLoading(host);
    EXPECT_EQ(icons->state(host), Favicons::State::failed);
    EXPECT_EQ(targetsFor("down.test").size(), 3);
    // A good icon is now available, but the failure is remembered, so the count stays at the three
    // requests of the first attempt.
    answers.insert("/down.test/apple-touch-icon.png", {200, paddedPng(64, 500)});
    EXPECT_EQ(icons->image(host), std::nullopt);
    QCoreApplication::processEvents();
    EXPECT_EQ(targetsFor("down.test").size(), 3);
}

TEST_F(FaviconsOverHttps, AnUntrustedServerGivesNoIcon)
{
    // Takes the test authority out again, so the certificate cannot be verified. A good icon is
    // waiting, which leaves the failed connection as the reason for having none.
    QSslConfiguration::setDefaultConfiguration(saved);
    answers.insert("/shop.test/apple-touch-icon.png", {200, paddedPng(64, 500)});
    icons->image(QStringLiteral("shop.test"));
    waitWhileLoading(QStringLiteral("shop.test"));
    EXPECT_EQ(icons->state(QStringLiteral("shop.test")), Favicons::State::failed);
}

} // namespace
