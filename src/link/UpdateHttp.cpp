/*
 * Serves the updater's requests in two ways: a small GET goes through the relay's client, while a
 * download runs on its own network manager and streams into a new file as data arrives. The
 * download borrows the relay's address check, request settings and status test. Failures reach the
 * caller as HttpException when the task is awaited.
 */
#include "link/UpdateHttp.h"

#include <QCoro/QCoroNetworkReply>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QScopeGuard>

NetworkUpdateHttp::NetworkUpdateHttp(NetworkHttpClient::LoopbackHttp loopback)
    : m_relay(loopback)
    , m_manager(std::make_unique<QNetworkAccessManager>())
{
    m_manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

NetworkUpdateHttp::~NetworkUpdateHttp() = default;

QCoro::Task<HttpResponse> NetworkUpdateHttp::get(QUrl url, std::chrono::milliseconds idleTimeout)
{
    auto sending = m_relay.send(RelayRequest {RelayRequest::Method::get, url, {}, idleTimeout});
    co_return co_await sending;
}

QCoro::Task<int> NetworkUpdateHttp::download(QUrl url, QString path, std::chrono::milliseconds idleTimeout)
{
    if (!url.isValid() || url.host().isEmpty()) {
        throw HttpException(HttpError::invalidAddress);
    }
    if (!m_relay.isAllowed(url)) {
        throw HttpException(HttpError::insecureAddress);
    }
    QFile file(path);
    // NewOnly fails when the path already exists, so nothing is overwritten. The address checks
    // come first, so a refused address creates no file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        throw HttpException(HttpError::transport);
    }
    QNetworkReply* const raw = m_manager->get(NetworkRelayHttp::wireRequest(url, idleTimeout));
    const QPointer<QNetworkReply> owned(raw);
    const auto release = qScopeGuard([owned] {
        if (owned) {
            owned->deleteLater();
        }
    });
    qint64 written = 0;
    bool failed = false;
    // Context of the readyRead connection. Declared after the locals that `take` refers to, it is
    // destroyed before them, which ends the connection in time.
    QObject frame;
    const auto take = [raw, &file, &written, &failed] {
        const QByteArray chunk = raw->readAll();
        written += chunk.size();
        if (failed || written > maxDownloadBytes || file.write(chunk) != chunk.size()) {
            if (!failed) {
                failed = true;
                // Queued, so the reply is not aborted from inside its own readyRead handler.
                QMetaObject::invokeMethod(raw, &QNetworkReply::abort, Qt::QueuedConnection);
            }
        }
    };
    QObject::connect(raw, &QNetworkReply::readyRead, &frame, take);
    auto finishing = qCoro(raw);
    auto finished = finishing.waitForFinished();
    co_await finished;
    // The reply may be deleted during the wait, so `raw` must not be touched before this check.
    if (!owned) {
        throw HttpException(HttpError::transport);
    }
    QObject::disconnect(raw, nullptr, &frame, nullptr);
    take();
    // Must precede the error checks: abort() leaves OperationCanceledError, which would otherwise
    // be reported as a time-out.
    if (failed) {
        throw HttpException(written > maxDownloadBytes ? HttpError::tooLarge : HttpError::transport);
    }
    const QNetworkReply::NetworkError error = raw->error();
    if (error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError) {
        throw HttpException(HttpError::timedOut);
    }
    if (error == QNetworkReply::SslHandshakeFailedError) {
        throw HttpException(HttpError::certificate);
    }
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // flush() matters because a buffered write may fail only when it reaches the disk.
    if (!status.isValid() || (error != QNetworkReply::NoError && !NetworkRelayHttp::isStatusError(int(error)))
        || !file.flush()) {
        throw HttpException(HttpError::transport);
    }
    co_return status.toInt();
}
