#include "platform/HttpClient.h"

#include "support/LoopbackHttpServer.h"
#include "support/MissingPeer.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <optional>

namespace {

using namespace std::chrono_literals;
using Reply = LoopbackHttpServer::Reply;

NetworkHttpClient::Limits smallLimits()
{
    NetworkHttpClient::Limits limits;
    // Only the timeout test waits for a timeout (with a client of its own); everywhere else a slow
    // machine, or the sanitizers, must not turn an answer into one.
    limits.timeout = 60s;
    limits.maxBodyBytes = 1000;
    limits.maxRedirects = 3;
    return limits;
}

HttpResponse fetch(HttpClient& client, const QUrl& url)
{
    return QCoro::waitFor(client.get(url));
}

// QCoro::waitFor never returns from a task that throws, so the error is caught inside one.
QCoro::Task<std::optional<HttpError>> errorOf(HttpClient& client, QUrl url)
{
    try {
        auto getting = client.get(url);
        co_await getting;
    } catch (const HttpException& e) {
        co_return e.error();
    }
    co_return std::nullopt;
}

// The error the request ends with, or nothing when it succeeded.
std::optional<HttpError> failure(HttpClient& client, const QUrl& url)
{
    return QCoro::waitFor(errorOf(client, url));
}

Reply redirectTo(const QByteArray& location)
{
    Reply reply;
    reply.status = 302;
    reply.headers = {{"Location", location}};
    return reply;
}

class HttpClientTest : public ::testing::Test
{
protected:
    NetworkHttpClient client {smallLimits(), NetworkHttpClient::LoopbackHttp::allowedForTests};
};

TEST_F(HttpClientTest, EveryStatusIsAnAnswerWithItsBody)
{
    LoopbackHttpServer server([](const QByteArray& path) {
        Reply reply;
        reply.status = path.mid(1).toInt();
        reply.body = "body of " + path;
        return reply;
    });
    for (const int status : {200, 404, 500}) {
        const auto response = fetch(client, server.url("/" + QByteArray::number(status)));
        EXPECT_EQ(response, (HttpResponse {status, "body of /" + QByteArray::number(status)}));
    }
    EXPECT_EQ(fetch(client, server.url("/204")), (HttpResponse {204, {}}));
}

TEST_F(HttpClientTest, BodyUpToTheCapArrivesAndALargerOneIsRefused)
{
    LoopbackHttpServer server([](const QByteArray& path) {
        Reply reply;
        reply.body = QByteArray(path.startsWith("/at-cap") ? 1000 : 1001, 'a');
        reply.declareLength = !path.endsWith("-undeclared");
        return reply;
    });
    EXPECT_EQ(fetch(client, server.url("/at-cap")).body.size(), 1000);
    EXPECT_EQ(fetch(client, server.url("/at-cap-undeclared")).body.size(), 1000);
    EXPECT_EQ(failure(client, server.url("/over")), HttpError::tooLarge) << "refused by its Content-Length";
    EXPECT_EQ(failure(client, server.url("/over-undeclared")), HttpError::tooLarge) << "refused while reading";
}

TEST_F(HttpClientTest, SilentAndTricklingServersTimeOut)
{
    LoopbackHttpServer server([](const QByteArray& path) {
        Reply reply;
        reply.mode = path == "/silent" ? Reply::Mode::silent : Reply::Mode::trickle;
        return reply;
    });
    NetworkHttpClient roomy({400ms, 10'000'000, 3}, NetworkHttpClient::LoopbackHttp::allowedForTests);
    EXPECT_EQ(failure(roomy, server.url("/silent")), HttpError::timedOut);
    EXPECT_EQ(failure(roomy, server.url("/trickle")), HttpError::timedOut) << "a steady trickle must not hold it";
}

// A server that never answers holds nothing once the caller cancels: the request ends well before
// the client's own deadline (a minute here), and the client serves later requests as before.
TEST_F(HttpClientTest, CancelAllEndsARequestTheServerNeverAnswers)
{
    LoopbackHttpServer server([](const QByteArray& path) {
        Reply reply;
        if (path == "/silent") {
            reply.mode = Reply::Mode::silent;
        } else {
            reply.body = "answered";
        }
        return reply;
    });
    auto waiting = errorOf(client, server.url("/silent"));
    QTRY_COMPARE(server.paths().size(), 1);
    client.cancelAll();
    EXPECT_EQ(QCoro::waitFor(std::move(waiting)), HttpError::cancelled);
    EXPECT_EQ(fetch(client, server.url("/later")).body, QByteArray("answered"));
}

TEST_F(HttpClientTest, FollowsRedirectsOnlyToAllowedAddresses)
{
    LoopbackHttpServer server([](const QByteArray& path) {
        if (path == "/moved") {
            return redirectTo("/here");
        }
        if (path == "/to-http") {
            return redirectTo("http://range.example.com/range/5BAA6");
        }
        if (path == "/to-file") {
            return redirectTo("file:///etc/passwd");
        }
        if (path == "/loop") {
            return redirectTo("/loop");
        }
        Reply reply;
        reply.body = "here";
        return reply;
    });
    EXPECT_EQ(fetch(client, server.url("/moved")), (HttpResponse {200, "here"}));
    EXPECT_EQ(failure(client, server.url("/to-http")), HttpError::insecureRedirect);
    EXPECT_EQ(failure(client, server.url("/to-file")), HttpError::insecureRedirect);
    EXPECT_EQ(failure(client, server.url("/loop")), HttpError::tooManyRedirects);
    EXPECT_EQ(server.paths(),
        (QList<QByteArray> {"/moved", "/here", "/to-http", "/to-file", "/loop", "/loop", "/loop", "/loop"}));
}

TEST_F(HttpClientTest, TheProductClientSpeaksOnlyHttps)
{
    LoopbackHttpServer server([](const QByteArray&) { return Reply(); });
    NetworkHttpClient product;
    for (const QUrl& url :
        {server.url("/"), QUrl("http://localhost/"), QUrl("ftp://127.0.0.1/x"), QUrl("file:///etc/passwd")}) {
        EXPECT_FALSE(product.isAllowed(url)) << url.toString().toStdString();
        EXPECT_EQ(failure(product, url), HttpError::insecureAddress) << url.toString().toStdString();
    }
    EXPECT_TRUE(product.isAllowed(QUrl("https://range.example.com/range/5BAA6")));
    EXPECT_FALSE(product.isAllowed(QUrl("https://user:secret@range.example.com/")));
    EXPECT_TRUE(server.paths().isEmpty()) << "nothing was sent";

    // Even the test client allows plain http to literal loopback addresses only.
    EXPECT_TRUE(client.isAllowed(QUrl("http://[::1]:8080/")));
    EXPECT_FALSE(client.isAllowed(QUrl("http://localhost/")));
    EXPECT_FALSE(client.isAllowed(QUrl("http://10.0.0.1/")));
    EXPECT_EQ(failure(client, QUrl("not a url at all")), HttpError::invalidAddress);
    EXPECT_EQ(failure(client, QUrl("https:///range")), HttpError::invalidAddress);
}

TEST_F(HttpClientTest, NoListenerIsATransportError)
{
    quint16 port = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    EXPECT_EQ(failure(client, QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port))), HttpError::transport);
}

// A TLS server whose certificate nobody vouches for.
class SelfSignedServer : public QTcpServer
{
public:
    SelfSignedServer(const QSslCertificate& certificate, QSslKey key)
        : m_certificate(certificate)
        , m_key(std::move(key))
    { }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto* socket = new QSslSocket(this);
        socket->setSocketDescriptor(descriptor);
        socket->setLocalCertificate(m_certificate);
        socket->setPrivateKey(m_key);
        socket->startServerEncryption();
    }

private:
    QSslCertificate m_certificate;
    QSslKey m_key;
};

TEST_F(HttpClientTest, UnverifiedCertificatesAreRefusedAlsoAfterARedirect)
{
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (openssl.isEmpty() || !QSslSocket::supportsSsl()) {
        QLT_SKIP_OR_FAIL_IN_CI() << "needs the openssl command and a TLS backend";
    }
    QTemporaryDir dir;
    QProcess make;
    make.start(openssl,
        {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "1", "-subj",
            "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", dir.filePath("key.pem"), "-out",
            dir.filePath("cert.pem")});
    ASSERT_TRUE(make.waitForFinished(30000) && make.exitCode() == 0) << make.readAllStandardError().constData();
    QFile certFile(dir.filePath("cert.pem"));
    QFile keyFile(dir.filePath("key.pem"));
    ASSERT_TRUE(certFile.open(QIODevice::ReadOnly) && keyFile.open(QIODevice::ReadOnly));
    SelfSignedServer tls(QSslCertificate(&certFile), QSslKey(&keyFile, QSsl::Ec));
    ASSERT_TRUE(tls.listen(QHostAddress::LocalHost, 0));
    const QByteArray secure = "https://127.0.0.1:" + QByteArray::number(tls.serverPort()) + "/range/5BAA6";

    NetworkHttpClient product;
    EXPECT_EQ(failure(product, QUrl(QString::fromLatin1(secure))), HttpError::certificate);

    LoopbackHttpServer server([&](const QByteArray&) { return redirectTo(secure); });
    EXPECT_EQ(failure(client, server.url("/moved")), HttpError::certificate) << "the https redirect was followed";
}

} // namespace
