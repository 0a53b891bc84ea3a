/*
 * Fetches update data over a shared HTTP transport, either as a reply held in memory or streamed
 * into a new file. Both ways hand the server's status back unjudged, so the caller must check it
 * before using the data.
 */
#include "link/update/UpdateHttp.h"

#include <QFile>

NetworkUpdateHttp::NetworkUpdateHttp(HttpLoopback loopback)
    : m_transport(loopback)
{ }

QCoro::Task<HttpResponse> NetworkUpdateHttp::get(QUrl url, std::chrono::milliseconds timeout)
{
    HttpTransport::Request exchange;
    exchange.url = std::move(url);
    // With both limits equal, steady trickling cannot stretch the request beyond the timeout.
    exchange.idleTimeout = timeout;
    exchange.timeout = timeout;
    exchange.maxBodyBytes = NetworkRelayHttp::maxBodyBytes;
    auto exchanging = m_transport.exchange(std::move(exchange));
    HttpTransport::Reply reply = co_await exchanging;
    co_return HttpResponse {reply.status, std::move(reply.body)};
}

QCoro::Task<int> NetworkUpdateHttp::download(
    QUrl url, QString path, std::chrono::milliseconds idleTimeout, std::chrono::milliseconds timeout)
{
    // Refused before the file is made.
    if (!url.isValid() || url.host().isEmpty()) {
        throw HttpException(HttpError::invalidAddress);
    }
    if (!m_transport.isAllowed(url)) {
        throw HttpException(HttpError::insecureAddress);
    }
    QFile file(path);
    // NewOnly fails if the path already exists, so nothing there is overwritten; only the owner
    // may read or write the file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        throw HttpException(HttpError::transport);
    }
    HttpTransport::Request exchange;
    exchange.url = std::move(url);
    exchange.idleTimeout = idleTimeout;
    // The idle time-out alone never ends a server that trickles a byte now and then.
    exchange.timeout = timeout;
    exchange.maxBodyBytes = maxDownloadBytes;
    // The file lives in this coroutine until the exchange has been awaited, so the reference stays
    // valid. A short write returns false.
    exchange.sink = [&file](const QByteArray& piece) { return file.write(piece) == piece.size(); };
    auto exchanging = m_transport.exchange(std::move(exchange));
    const HttpTransport::Reply reply = co_await exchanging;
    // Pushes out buffered bytes, so a write failing this late is still reported.
    if (!file.flush()) {
        throw HttpException(HttpError::transport);
    }
    co_return reply.status;
}
