#pragma once

#include "link/RelayHttp.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>
#include <chrono>
#include <memory>

// The update server's two requests: a small GET, and a download written to a file.
class UpdateHttp
{
public:
    virtual ~UpdateHttp() = default;
    // Any status is an answer; HttpException when none arrived.
    virtual QCoro::Task<HttpResponse> get(QUrl url, std::chrono::milliseconds idleTimeout) = 0;
    // Writes the body into the new file `path` (mode 0600) and returns the status. Throws
    // HttpException when no whole answer arrived; the file may then hold part of it.
    virtual QCoro::Task<int> download(QUrl url, QString path, std::chrono::milliseconds idleTimeout) = 0;
};

// Over QtNetwork with the relay's rules: https only (plain http to loopback only for tests), no
// cache, cookies or redirects, an idle time-out per request.
class NetworkUpdateHttp final : public UpdateHttp
{
public:
    static constexpr qint64 maxDownloadBytes = qint64(1) << 30;

    explicit NetworkUpdateHttp(NetworkHttpClient::LoopbackHttp loopback = NetworkHttpClient::LoopbackHttp::refused);
    ~NetworkUpdateHttp() override;
    NetworkUpdateHttp(const NetworkUpdateHttp&) = delete;
    NetworkUpdateHttp& operator=(const NetworkUpdateHttp&) = delete;

    QCoro::Task<HttpResponse> get(QUrl url, std::chrono::milliseconds idleTimeout) override;
    QCoro::Task<int> download(QUrl url, QString path, std::chrono::milliseconds idleTimeout) override;

private:
    NetworkRelayHttp m_relay;
    std::unique_ptr<class QNetworkAccessManager> m_manager;
};
