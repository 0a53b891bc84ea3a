#pragma once

#include "platform/HttpClient.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QUrl>
#include <chrono>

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

// The real one over the platform's HttpTransport: https with the peer verified, no cache, no
// cookies, redirects not followed (a redirect is answered as its status), an idle time-out per
// request and a cap on the body.
class NetworkRelayHttp final : public RelayHttp
{
public:
    // Sealed attachments go up to 25,000,000 bytes plus the blob's frame.
    static constexpr qint64 maxBodyBytes = 32 * 1024 * 1024;

    explicit NetworkRelayHttp(HttpLoopback loopback = HttpLoopback::refused);

    QCoro::Task<HttpResponse> send(RelayRequest request) override;
    bool isAllowed(const QUrl& url) const { return m_transport.isAllowed(url); }

private:
    HttpTransport m_transport;
};
