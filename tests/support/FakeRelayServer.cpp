/*
 * Takes connections on a loopback port, gathers each one's bytes until a whole HTTP request is
 * there, stores the request and then writes what the handler returns. Everything runs in signal
 * handlers on the event loop of the object's thread, so a test must keep that loop turning while
 * its client waits. A Reply can also leave the connection hanging or cut it. Stored requests stay
 * until clear is called.
 */
#include "support/FakeRelayServer.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QUrlQuery>
#include <memory>
#include <stdexcept>

// The first item wins when a name is repeated. A name that is absent gives a null string, which
// isEmpty cannot tell from an item sent without a value.
QString FakeRelayServer::Request::item(const QString& name) const
{
    for (const auto& [key, value] : query) {
        if (key == name) {
            return value;
        }
    }
    return {};
}

FakeRelayServer::FakeRelayServer(Handler handler)
    : m_handler(std::move(handler))
{
    // Port 0 lets the system pick a free port, so servers running side by side do not clash;
    // baseAddress reads the port back.
    if (!m_server.listen(QHostAddress::LocalHost, 0)) {
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            serve(socket);
        }
    });
}

QString FakeRelayServer::baseAddress() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort());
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

void FakeRelayServer::serve(QTcpSocket* socket)
{
    // A request may arrive in several pieces, so the bytes collect here across readyRead signals.
    // The lambda holds the buffer, which gives each connection its own.
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
        *buffer += socket->readAll();
        const qsizetype headerEnd = buffer->indexOf("\r\n\r\n");
        if (headerEnd < 0) {
            return;
        }
        const QList<QByteArray> lines = buffer->left(headerEnd).split('\n');
        qsizetype length = 0;
        for (const QByteArray& line : lines.mid(1)) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().toLower() == "content-length") {
                length = line.mid(colon + 1).trimmed().toLongLong();
            }
        }
        // The 4 is the blank line's "\r\n\r\n". With headerEnd at 60 and a Content-Length of 5,
        // the request is whole at 69 bytes; until then the next readyRead tries again.
        if (buffer->size() < headerEnd + 4 + length) {
            return;
        }
        const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
        Request request;
        request.method = requestLine.value(0);
        const QUrl target(QString::fromLatin1(requestLine.value(1)));
        request.path = target.path();
        for (const auto& [name, value] : QUrlQuery(target).queryItems(QUrl::FullyDecoded)) {
            request.query.append({name, value});
        }
        request.body = buffer->mid(headerEnd + 4, length);
        buffer->clear();
        disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
        // Stored before the handler runs, so a handler that looks at requests() finds the current
        // one last, and requests left unanswered are recorded too.
        m_requests.append(request);

        const Reply reply = m_handler ? m_handler(request) : Reply {};
        if (reply.silent) {
            return;
        }
        if (reply.close) {
            socket->abort();
            return;
        }
        QByteArray answer = "HTTP/1.1 " + QByteArray::number(reply.status) + " Status\r\n";
        answer += "Content-Type: application/octet-stream\r\nContent-Length: " + QByteArray::number(reply.body.size())
            + "\r\nConnection: close\r\n\r\n" + reply.body;
        socket->write(answer);
        // Closes only after the pending answer has been written, unlike abort above, which drops
        // the connection at once.
        socket->disconnectFromHost();
    });
}
