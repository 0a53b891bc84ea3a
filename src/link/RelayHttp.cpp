#include "link/RelayHttp.h"

#include <QCoro/QCoroNetworkReply>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QScopeGuard>
#include <QSslConfiguration>

NetworkRelayHttp::NetworkRelayHttp(NetworkHttpClient::LoopbackHttp loopback)
    : m_loopback(loopback)
    , m_manager(std::make_unique<QNetworkAccessManager>())
{
    m_manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

NetworkRelayHttp::~NetworkRelayHttp() = default;

bool NetworkRelayHttp::isAllowed(const QUrl& url) const
{
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty()) {
        return false;
    }
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https")) {
        return true;
    }
    if (scheme == QLatin1String("http") && m_loopback == NetworkHttpClient::LoopbackHttp::allowedForTests) {
        QHostAddress address;
        return address.setAddress(url.host()) && address.isLoopback();
    }
    return false;
}

// Errors QtNetwork reports for an HTTP status of 4xx or 5xx: the reply itself arrived whole.
bool NetworkRelayHttp::isStatusError(int code)
{
    return (code >= 201 && code <= 299) || code == QNetworkReply::ProtocolInvalidOperationError
        || (code >= 401 && code <= 499);
}

QNetworkRequest NetworkRelayHttp::wireRequest(const QUrl& url, std::chrono::milliseconds timeout)
{
    QNetworkRequest wire(url);
    wire.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    wire.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    wire.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    wire.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    wire.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    wire.setTransferTimeout(int(timeout.count()));
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    tls.setProtocol(QSsl::TlsV1_2OrLater);
    wire.setSslConfiguration(tls);
    return wire;
}

QCoro::Task<HttpResponse> NetworkRelayHttp::send(RelayRequest request)
{
    if (!request.url.isValid() || request.url.host().isEmpty()) {
        throw HttpException(HttpError::invalidAddress);
    }
    if (!isAllowed(request.url)) {
        throw HttpException(HttpError::insecureAddress);
    }
    QNetworkRequest wire = wireRequest(request.url, request.timeout);

    QNetworkReply* const raw = request.method == RelayRequest::Method::post
        ? (wire.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/octet-stream")),
            m_manager->post(wire, request.body))
        : m_manager->get(wire);
    const QPointer<QNetworkReply> owned(raw);
    const auto release = qScopeGuard([owned] {
        if (owned) {
            owned->deleteLater();
        }
    });

    QByteArray body;
    bool tooLarge = false;
    QObject frame;
    QObject::connect(raw, &QNetworkReply::readyRead, &frame, [raw, &body, &tooLarge] {
        if (tooLarge) {
            return;
        }
        body += raw->read(maxBodyBytes + 1 - body.size());
        if (body.size() > maxBodyBytes) {
            tooLarge = true;
            QMetaObject::invokeMethod(raw, &QNetworkReply::abort, Qt::QueuedConnection);
        }
    });
    auto finishing = qCoro(raw);
    auto finished = finishing.waitForFinished();
    co_await finished;
    if (!owned) {
        throw HttpException(HttpError::transport);
    }
    QObject::disconnect(raw, nullptr, &frame, nullptr);
    if (tooLarge) {
        throw HttpException(HttpError::tooLarge);
    }
    const QNetworkReply::NetworkError error = raw->error();
    if (error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError) {
        throw HttpException(HttpError::timedOut);
    }
    body += raw->read(maxBodyBytes + 1 - body.size());
    if (body.size() > maxBodyBytes) {
        throw HttpException(HttpError::tooLarge);
    }
    if (error == QNetworkReply::SslHandshakeFailedError) {
        throw HttpException(HttpError::certificate);
    }
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() || (error != QNetworkReply::NoError && !isStatusError(int(error)))) {
        throw HttpException(HttpError::transport);
    }
    co_return HttpResponse {status.toInt(), body};
}
