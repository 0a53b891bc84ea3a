#pragma once

#include "platform/HttpClient.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QNetworkRequest>
#include <QUrl>
#include <chrono>
#include <memory>

class QNetworkAccessManager;

// One request to the relay: a GET or a POST with a body, without header fields of its own.
struct RelayRequest
{
    enum class Method
    {
        get,
        post
    };
    Method method = Method::get;
    QUrl url;
    QByteArray body;
    // How long the exchange may stay silent: a large upload on a slow line still goes through.
    std::chrono::milliseconds timeout {std::chrono::seconds(30)};

    friend bool operator==(const RelayRequest&, const RelayRequest&) = default;
};

// Sends relay requests. Any HTTP status is an answer; an HttpException when none arrived.
class RelayHttp
{
public:
    virtual ~RelayHttp() = default;
    virtual QCoro::Task<HttpResponse> send(RelayRequest request) = 0;
};

// The real one over QtNetwork: https with the peer verified, no cache, no cookies, redirects not
// followed (a redirect is answered as its status), an idle time-out per request and a cap on the body.
class NetworkRelayHttp final : public RelayHttp
{
public:
    // Sealed attachments go up to 25,000,000 bytes plus the blob's frame.
    static constexpr qint64 maxBodyBytes = 32 * 1024 * 1024;

    explicit NetworkRelayHttp(NetworkHttpClient::LoopbackHttp loopback = NetworkHttpClient::LoopbackHttp::refused);
    ~NetworkRelayHttp() override;
    NetworkRelayHttp(const NetworkRelayHttp&) = delete;
    NetworkRelayHttp& operator=(const NetworkRelayHttp&) = delete;

    QCoro::Task<HttpResponse> send(RelayRequest request) override;
    bool isAllowed(const QUrl& url) const;
    // The request as sent: no cache, cookies or stored logins, the peer verified, the idle time-out.
    static QNetworkRequest wireRequest(const QUrl& url, std::chrono::milliseconds timeout);
    // Whether QtNetwork's error for a finished reply still means an HTTP status arrived (4xx, 5xx).
    static bool isStatusError(int networkError);

private:
    NetworkHttpClient::LoopbackHttp m_loopback;
    std::unique_ptr<QNetworkAccessManager> m_manager;
};
