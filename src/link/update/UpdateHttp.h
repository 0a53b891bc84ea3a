#pragma once

#include "link/RelayHttp.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>
#include <chrono>

// The update server's two requests: a small GET, and a download written to a file.
class UpdateHttp
{
public:
    virtual ~UpdateHttp() = default;
    // Any status is an answer; HttpException when none arrived within `timeout`.
    virtual QCoro::Task<HttpResponse> get(QUrl url, std::chrono::milliseconds timeout) = 0;
    // Writes the body into the new file `path` (mode 0600) and returns the status. Throws
    // HttpException when no whole answer arrived: HttpError::timedOut after `idleTimeout` of
    // silence or `timeout` in all, however steadily bytes arrive. The file may then hold part of it.
    virtual QCoro::Task<int> download(
        QUrl url, QString path, std::chrono::milliseconds idleTimeout, std::chrono::milliseconds timeout)
        = 0;
};

// Over the platform's HttpTransport: https only (plain http to loopback only for tests), no cache,
// cookies or redirects, an idle and a total time-out per request; a small answer is capped as the
// relay's.
class NetworkUpdateHttp final : public UpdateHttp
{
public:
    static constexpr qint64 maxDownloadBytes = qint64(1) << 30;

    explicit NetworkUpdateHttp(HttpLoopback loopback = HttpLoopback::refused);

    QCoro::Task<HttpResponse> get(QUrl url, std::chrono::milliseconds timeout) override;
    QCoro::Task<int> download(
        QUrl url, QString path, std::chrono::milliseconds idleTimeout, std::chrono::milliseconds timeout) override;

private:
    HttpTransport m_transport;
};
