/*
 * Runs HTTP exchanges as coroutines over QtNetwork and turns each way they can fail into one
 * HttpError. HttpTransport makes a single exchange: it vets the address, sends the request,
 * collects the body under a cap and then sorts the outcome. NetworkHttpClient builds a GET on top,
 * calling the transport once per hop and vetting each redirect target itself. Signal handlers and
 * the waiting coroutine share flags in the coroutine's frame, and those flags, not the reply's
 * error alone, say why a transfer was aborted.
 */
#include "platform/HttpClient.h"

#include <QCoro/QCoroNetworkReply>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QScopeGuard>
#include <QSslConfiguration>
#include <QTimer>
#include <algorithm>
#include <climits>

QString userMessage(HttpError error)
{
    switch (error) {
    case HttpError::invalidAddress:
        return QStringLiteral("주소가 올바르지 않아요.");
    case HttpError::insecureAddress:
        return QStringLiteral("보안 연결(https)이 아닌 주소에는 연결하지 않아요.");
    case HttpError::insecureRedirect:
        return QStringLiteral("서버가 보안 연결(https)이 아닌 주소로 보내려고 해서 멈췄어요.");
    case HttpError::tooManyRedirects:
        return QStringLiteral("서버가 다른 주소로 너무 여러 번 보냈어요.");
    case HttpError::timedOut:
        return QStringLiteral("서버가 제때 응답하지 않았어요.");
    case HttpError::tooLarge:
        return QStringLiteral("서버의 응답이 너무 커요.");
    case HttpError::certificate:
        return QStringLiteral("서버의 보안 인증서를 확인할 수 없어요.");
    case HttpError::transport:
        return QStringLiteral("서버에 연결할 수 없어요.");
    case HttpError::cancelled:
        return QStringLiteral("요청을 멈췄어요.");
    }
    return {};
}

HttpException::HttpException(HttpError error)
    : QltError("HttpError", int(error), userMessage(error))
    , m_error(error)
{ }

namespace {

bool isRedirectStatus(int status)
{
    // Other 3xx statuses, such as 304, are not followed and reach the caller as plain answers.
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Errors QtNetwork reports for an HTTP status of 4xx or 5xx: the reply itself arrived whole.
bool isStatusError(QNetworkReply::NetworkError error)
{
    // The ranges follow Qt's error numbers, not HTTP statuses: a 404 arrives as 203, a 500 as 401,
    // and a 400 as ProtocolInvalidOperationError, which lies outside both ranges.
    const int code = int(error);
    return (code >= 201 && code <= 299) || code == QNetworkReply::ProtocolInvalidOperationError
        || (code >= 401 && code <= 499);
}

// An abort inside one of the reply's own signals would resume the waiting coroutine, and so end
// its frame, in the middle of that signal; the abort waits for the event loop instead.
void abortSoon(QNetworkReply* reply)
{
    QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
}

} // namespace

HttpTransport::HttpTransport(HttpLoopback loopback)
    : m_loopback(loopback)
    , m_manager(std::make_unique<QNetworkAccessManager>())
{
    // Nothing from one request may follow the next one: no cookies, no cache, no stored logins.
    m_manager->setCookieJar(nullptr);
    m_manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

HttpTransport::~HttpTransport() = default;

bool HttpTransport::isAllowed(const QUrl& url) const
{
    // An address carrying a user name or password is refused too, whatever its scheme.
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty()) {
        return false;
    }
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https")) {
        return true;
    }
    if (scheme == QLatin1String("http") && m_loopback == HttpLoopback::allowedForTests) {
        // Only a literal loopback address: a name could be made to resolve anywhere.
        QHostAddress address;
        return address.setAddress(url.host()) && address.isLoopback();
    }
    return false;
}

void HttpTransport::cancelAll()
{
    // Raised before the aborts are queued. An aborted reply reports OperationCanceledError, which
    // exchange would otherwise take for a time-out; the changed count tells it that the caller
    // stopped it.
    ++m_cancels;
    // Every reply is a child of the manager until it is deleted. Aborted from the event loop, so
    // no waiting coroutine resumes inside the caller.
    for (QNetworkReply* reply : m_manager->findChildren<QNetworkReply*>(Qt::FindDirectChildrenOnly)) {
        if (reply->isRunning()) {
            abortSoon(reply);
        }
    }
}

// The request is taken by value so that it lives in the coroutine's frame: the sink is used by
// reference across the suspension.
QCoro::Task<HttpTransport::Reply> HttpTransport::exchange(Request request)
{
    using namespace std::chrono;
    // Tested apart from isAllowed, so that a malformed address is reported as invalid and not as
    // insecure.
    if (!request.url.isValid() || request.url.host().isEmpty()) {
        throw HttpException(HttpError::invalidAddress);
    }
    if (!isAllowed(request.url)) {
        throw HttpException(HttpError::insecureAddress);
    }
    QNetworkRequest wire(request.url);
    wire.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    wire.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    wire.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    wire.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    wire.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    wire.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    // Qt reads a transfer time-out of 0 as none at all, so anything below 1 ms becomes 1 ms; the
    // upper bound keeps the value within an int.
    wire.setTransferTimeout(int(std::clamp<milliseconds::rep>(request.idleTimeout.count(), 1, INT_MAX)));
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    tls.setProtocol(QSsl::TlsV1_2OrLater);
    wire.setSslConfiguration(tls);

    const quint64 cancels = m_cancels;
    QNetworkReply* raw = nullptr;
    if (request.post) {
        wire.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/octet-stream"));
        raw = m_manager->post(wire, *request.post);
    } else {
        raw = m_manager->get(wire);
    }
    // The reply is a child of the manager and dies with it. The QPointer then turns null, so the
    // guard, which runs on return and on every throw, does not touch a deleted reply.
    const QPointer<QNetworkReply> owned(raw);
    const auto release = qScopeGuard([owned] {
        if (owned) {
            owned->deleteLater();
        }
    });

    Reply reply;
    qint64 received = 0;
    bool tooLarge = false;
    bool sinkFailed = false;
    bool timedOut = false;
    const qint64 cap = request.maxBodyBytes;
    const std::function<bool(const QByteArray&)>& sink = request.sink;
    // Takes what has arrived, at most one byte over the cap; true while the transfer may go on.
    const auto take = [raw, cap, &sink, &reply, &received, &tooLarge, &sinkFailed] {
        if (tooLarge || sinkFailed) {
            return false;
        }
        // Asking for one byte beyond the cap is what reveals an oversized body. With a cap of 10
        // and 10 bytes received, it asks for 1 more: getting none means the body fits so far,
        // getting one makes 11 and sets tooLarge. The early return above keeps the requested size
        // from falling below 1.
        const QByteArray piece = raw->read(cap + 1 - received);
        received += piece.size();
        if (received > cap) {
            tooLarge = true;
        } else if (sink) {
            sinkFailed = !sink(piece);
        } else {
            reply.body += piece;
        }
        return !tooLarge && !sinkFailed;
    };
    // Context of the handlers below: they go with this frame, whatever happens to the reply.
    QObject frame;
    QObject::connect(raw, &QNetworkReply::metaDataChanged, &frame, [raw, cap, &tooLarge] {
        const QVariant declared = raw->header(QNetworkRequest::ContentLengthHeader);
        // A declared length over the cap ends the transfer before the body is read. Without a
        // Content-Length header, only the count in take() enforces the cap.
        if (declared.isValid() && declared.toLongLong() > cap && !tooLarge) {
            tooLarge = true;
            abortSoon(raw);
        }
    });
    QObject::connect(raw, &QNetworkReply::readyRead, &frame, [raw, &take] {
        if (!take()) {
            abortSoon(raw);
        }
    });
    // The transfer time-out only notices silence; this one also ends a server that keeps
    // trickling bytes.
    QTimer timer;
    timer.setSingleShot(true);
    if (request.timeout) {
        QObject::connect(&timer, &QTimer::timeout, &frame, [raw, &timedOut] {
            timedOut = true;
            raw->abort();
        });
        timer.start(*request.timeout);
    }

    auto finishing = qCoro(raw);
    auto finished = finishing.waitForFinished();
    co_await finished;
    timer.stop();
    // This comes before any use of raw or of a member, since both may be gone if the transport was
    // destroyed during the wait.
    if (!owned) {
        throw HttpException(HttpError::transport); // the transport went away meanwhile
    }
    // Cancellation outranks every other outcome: even a reply that arrived whole is dropped once
    // the count has moved.
    if (m_cancels != cancels) {
        throw HttpException(HttpError::cancelled);
    }
    QObject::disconnect(raw, nullptr, &frame, nullptr);

    const QNetworkReply::NetworkError error = raw->error();
    // Bytes may still sit in the reply when it finishes, so they are drained here, and this last
    // piece can still exceed the cap or fail the sink. A sink may also be handed an empty piece.
    // After an abort there is nothing worth reading.
    if (!timedOut && error != QNetworkReply::OperationCanceledError) {
        take();
    }
    // Both flags must be tested before the time-out below. The handlers stop such transfers with
    // an abort, which leaves OperationCanceledError on the reply and would otherwise be reported
    // as timedOut.
    if (tooLarge) {
        throw HttpException(HttpError::tooLarge);
    }
    if (sinkFailed) {
        throw HttpException(HttpError::transport);
    }
    // With cancellation, size and sink ruled out, a cancelled operation here means that Qt's own
    // transfer time-out fired.
    if (timedOut || error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError) {
        throw HttpException(HttpError::timedOut);
    }
    if (error == QNetworkReply::SslHandshakeFailedError) {
        throw HttpException(HttpError::certificate);
    }
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A status alone is not enough: a connection lost midway through a 200 body has one, yet its
    // error is no status error, so it counts as transport. A 404 page passes.
    if (!status.isValid() || (error != QNetworkReply::NoError && !isStatusError(error))) {
        throw HttpException(HttpError::transport);
    }
    reply.status = status.toInt();
    reply.location = raw->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    co_return reply;
}

NetworkHttpClient::NetworkHttpClient()
    : NetworkHttpClient(Limits())
{ }

NetworkHttpClient::NetworkHttpClient(Limits limits, LoopbackHttp loopback)
    : m_limits(limits)
    , m_transport(loopback)
{ }

NetworkHttpClient::~NetworkHttpClient() = default;

void NetworkHttpClient::cancelAll()
{
    m_transport.cancelAll();
}

QCoro::Task<HttpResponse> NetworkHttpClient::get(QUrl url)
{
    using namespace std::chrono;
    // One deadline is fixed before the first hop, so redirects use up the same allowance instead
    // of each getting a new one. With 30 seconds in all, a first hop that takes 12 leaves 18 for
    // the rest.
    const auto deadline = steady_clock::now() + m_limits.timeout;
    QUrl current = url;
    for (int redirects = 0;; ++redirects) {
        const QString scheme = current.scheme().toLower();
        const bool web = scheme == QLatin1String("https") || scheme == QLatin1String("http");
        // A host is demanded only of web addresses here. Another scheme without one goes on to
        // isAllowed and is refused there as insecure.
        if (!current.isValid() || scheme.isEmpty() || (web && current.host().isEmpty())) {
            throw HttpException(HttpError::invalidAddress);
        }
        if (!isAllowed(current)) {
            throw HttpException(redirects == 0 ? HttpError::insecureAddress : HttpError::insecureRedirect);
        }
        // The cast drops fractions, so less than a whole millisecond left counts as timed out.
        const auto left = duration_cast<milliseconds>(deadline - steady_clock::now());
        if (left <= milliseconds(0)) {
            throw HttpException(HttpError::timedOut);
        }
        // The remaining time serves as both the idle and the total limit. The body cap, by
        // contrast, applies to each hop afresh, and the empty sink makes the body collect in the
        // reply.
        auto fetching = m_transport.exchange({current, std::nullopt, left, left, m_limits.maxBodyBytes, {}});
        HttpTransport::Reply fetched = co_await fetching;
        // A redirect status without a location cannot be followed and is returned to the caller as
        // the answer.
        if (isRedirectStatus(fetched.status) && !fetched.location.isEmpty()) {
            // With the default of 5, redirects 0 to 4 are followed and a sixth one throws, so at
            // most six requests are sent.
            if (redirects >= m_limits.maxRedirects) {
                throw HttpException(HttpError::tooManyRedirects);
            }
            // A relative target is resolved against the address that sent it, not the first one:
            // "b" answered at /x/a leads to /x/b. The loop then vets the result before connecting.
            current = current.resolved(fetched.location);
            continue;
        }
        co_return HttpResponse {fetched.status, std::move(fetched.body)};
    }
}
