/*
 * Turns each request from the loopback server into a decoded Request, logs it, then asks the
 * current handler for a reply and translates that back. Logging comes before the handler call, so
 * a handler already finds its own request in requests().
 */
#include "support/fakes/FakeRelayServer.h"

#include <QUrlQuery>

QString FakeRelayServer::Request::item(const QString& name) const
{
    for (const auto& [key, value] : query) {
        if (key == name) {
            return value;
        }
    }
    // The first match wins when a name repeats. A missing name gives a null string, which equals
    // an empty one, so requests(QString()) also finds requests without an "f" item.
    return {};
}

FakeRelayServer::FakeRelayServer(Handler handler)
    : m_handler(std::move(handler))
    , m_server(LoopbackHttpServer::RequestHandler(
          [this](const LoopbackHttpServer::Request& received) { return answer(received); }))
{ }

QString FakeRelayServer::baseAddress() const
{
    return m_server.url().toString();
}

QList<FakeRelayServer::Request> FakeRelayServer::requests(const QString& operation) const
{
    QList<Request> matching;
    for (const Request& request : m_requests) {
        if (request.operation() == operation) {
            matching.append(request);
        }
    }
    return matching;
}

LoopbackHttpServer::Reply FakeRelayServer::answer(const LoopbackHttpServer::Request& received)
{
    Request request;
    request.method = received.method;
    const QUrl target(QString::fromLatin1(received.target));
    request.path = target.path();
    for (const auto& [name, value] : QUrlQuery(target).queryItems(QUrl::FullyDecoded)) {
        request.query.append({name, value});
    }
    request.body = received.body;
    m_requests.append(request);

    // With no handler set, the default Reply applies: status 200 and an empty body.
    const Reply reply = m_handler ? m_handler(request) : Reply {};
    LoopbackHttpServer::Reply sent;
    sent.status = reply.status;
    sent.body = reply.body;
    sent.headers = {{"Content-Type", "application/octet-stream"}};
    // silent wins when a handler sets both flags.
    if (reply.silent) {
        sent.mode = LoopbackHttpServer::Reply::Mode::silent;
    } else if (reply.close) {
        sent.mode = LoopbackHttpServer::Reply::Mode::drop;
    }
    return sent;
}
