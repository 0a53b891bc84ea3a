#pragma once

#include "platform/QltError.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QNetworkAccessManager;

// What a server answered: any HTTP status counts as an answer, error pages included.
struct HttpResponse
{
    int status = 0;
    QByteArray body;

    friend bool operator==(const HttpResponse&, const HttpResponse&) = default;
};

// Why no answer arrived.
enum class HttpError
{
    invalidAddress, // not a usable address
    insecureAddress, // not https
    insecureRedirect, // the server sent us on to an address that is not https
    tooManyRedirects,
    timedOut,
    tooLarge, // the body is larger than the client accepts
    certificate, // the server's certificate did not verify
    transport, // no connection, connection lost, malformed reply
    cancelled, // the caller stopped it (cancelAll)
};

QString userMessage(HttpError error);

class HttpException : public QltError
{
public:
    explicit HttpException(HttpError error);
    HttpError error() const { return m_error; }

private:
    HttpError m_error;
};

// Tests talk to a plain-http server on their own machine; the product never does.
enum class HttpLoopback
{
    refused,
    allowedForTests,
};

// The one exchange over QtNetwork that every transport makes: https with the peer verified (plain
// http only to a literal loopback address, and only for tests), no cache, cookies or stored logins,
// redirects not followed (a redirect is answered with its status and location), an idle time-out
// and a cap on the body. Main thread only.
class HttpTransport
{
public:
    struct Request
    {
        QUrl url;
        // Without one, a GET; with one, a POST of it as application/octet-stream.
        std::optional<QByteArray> post;
        // How long the exchange may stay silent.
        std::chrono::milliseconds idleTimeout {std::chrono::seconds(30)};
        // The most the whole exchange may take, however steadily bytes arrive; none: no such bound.
        std::optional<std::chrono::milliseconds> timeout;
        qint64 maxBodyBytes = 4 * 1024 * 1024;
        // When set, the body goes here piece by piece instead of into Reply::body; false ends the
        // exchange with HttpError::transport.
        std::function<bool(const QByteArray&)> sink;
    };
    struct Reply
    {
        int status = 0;
        QByteArray body;
        QUrl location; // relative or absolute, empty when none
    };

    explicit HttpTransport(HttpLoopback loopback = HttpLoopback::refused);
    ~HttpTransport();
    HttpTransport(const HttpTransport&) = delete;
    HttpTransport& operator=(const HttpTransport&) = delete;

    // True for the addresses this transport connects to.
    bool isAllowed(const QUrl& url) const;
    // Any status is an answer; HttpException when none arrived whole. The transport must outlive the
    // exchanges it runs.
    QCoro::Task<Reply> exchange(Request request);
    // Ends every exchange running now, whatever the network does: each throws
    // HttpException(cancelled) from the event loop.
    void cancelAll();

private:
    HttpLoopback m_loopback;
    std::unique_ptr<QNetworkAccessManager> m_manager;
    // Counts cancelAll() calls: an exchange that sees it change was cancelled.
    quint64 m_cancels = 0;
};

// Plain GET requests to outside services.
class HttpClient
{
public:
    virtual ~HttpClient() = default;

    // One GET of `url`, following redirects. Resumes on the calling (main) thread with the final
    // status and body; throws HttpException when no complete answer arrives.
    virtual QCoro::Task<HttpResponse> get(QUrl url) = 0;
    // Ends every request running now, whatever the network does: each throws
    // HttpException(cancelled) from the event loop. Later requests run as usual.
    virtual void cancelAll() = 0;
};

// The real client over QtNetwork. Only https is spoken, with the peer's certificate verified
// against the system's roots; a redirect is followed only to another https address. Every
// transfer has a deadline and a cap on the body, so a slow or hostile server cannot hold the
// caller or fill its memory.
class NetworkHttpClient final : public HttpClient
{
public:
    struct Limits
    {
        // For the whole exchange, redirects included.
        std::chrono::milliseconds timeout {std::chrono::seconds(30)};
        qint64 maxBodyBytes = 4 * 1024 * 1024;
        int maxRedirects = 5;
    };

    using LoopbackHttp = HttpLoopback;

    NetworkHttpClient();
    explicit NetworkHttpClient(Limits limits, LoopbackHttp loopback = LoopbackHttp::refused);
    ~NetworkHttpClient() override;
    NetworkHttpClient(const NetworkHttpClient&) = delete;
    NetworkHttpClient& operator=(const NetworkHttpClient&) = delete;

    // The client must outlive the requests it runs.
    QCoro::Task<HttpResponse> get(QUrl url) override;
    void cancelAll() override;

    // True for the addresses this client connects to.
    bool isAllowed(const QUrl& url) const { return m_transport.isAllowed(url); }

private:
    Limits m_limits;
    HttpTransport m_transport;
};
