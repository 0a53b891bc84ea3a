/*
 * Accepts connections on a loopback port, reads one request from each and passes the handler's
 * reply to answer, at once or after the reply's delay. answer then writes, trickles, drops or
 * ignores according to the reply's mode. m_open rises when a request is complete and falls when
 * its answer starts or its connection is dropped, and m_mostAtOnce keeps the peak. All of this
 * needs a running event loop on the object's thread.
 */
#include "support/LoopbackHttpServer.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <stdexcept>

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

} // namespace

// Wraps the handler in one that passes on the target only, so serve has a single handler type to
// call.
LoopbackHttpServer::LoopbackHttpServer(Handler handler)
    : LoopbackHttpServer(
        RequestHandler([handler = std::move(handler)](const Request& request) { return handler(request.target); }))
{ }

LoopbackHttpServer::LoopbackHttpServer(RequestHandler handler)
    : m_handler(std::move(handler))
{
    if (!m_server.listen(QHostAddress::LocalHost, 0)) {
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            serve(socket);
        }
    });
}

QUrl LoopbackHttpServer::url(const QByteArray& path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()) + QString::fromLatin1(path));
}

void LoopbackHttpServer::serve(QTcpSocket* socket)
{
    // Moves the socket from m_server to this object, which deletes it at the end if the connection
    // is still open, as after a silent reply.
    socket->setParent(this);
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
        // Waits for the whole body: with headerEnd at 80 and a Content-Length of 20, nothing is
        // handled before 104 bytes are there. Without that header the length is 0 and the headers
        // alone are enough.
        if (buffer->size() < headerEnd + 4 + length) {
            return;
        }
        // One request per connection: whatever follows is not read.
        disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
        const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
        const Request request {requestLine.value(0), requestLine.value(1), buffer->mid(headerEnd + 4, length)};
        buffer->clear();
        m_paths.append(request.target);
        // Counted before the handler is called. If a second request arrives while the first waits
        // out its delay, m_open reaches 2 and m_mostAtOnce stays at 2 afterwards.
        m_mostAtOnce = std::max(m_mostAtOnce, ++m_open);
        const Reply reply = m_handler(request);
        if (reply.delay.count() > 0) {
            // The socket is the timer's context, so a delayed answer is cancelled if the socket is
            // deleted first.
            QTimer::singleShot(reply.delay, socket, [this, socket, reply] { answer(socket, reply); });
        } else {
            answer(socket, reply);
        }
    });
}

void LoopbackHttpServer::answer(QTcpSocket* socket, const Reply& reply)
{
    // A silent request stays counted in m_open, since it is never answered.
    if (reply.mode == Reply::Mode::silent) {
        return;
    }
    if (reply.mode == Reply::Mode::drop) {
        --m_open;
        socket->abort();
        return;
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    head += "Connection: close\r\n";
    if (reply.mode == Reply::Mode::trickle) {
        // Far more than is ever sent in a test: at one byte every 50 ms this body would take
        // almost 14 hours, so the client has to give up by itself.
        head += "Content-Length: 1000000\r\n";
    } else if (reply.declareLength) {
        head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    }
    for (const auto& [name, value] : reply.headers) {
        head += name + ": " + value + "\r\n";
    }
    head += "\r\n";
    socket->write(head);
    // The request counts as answered once its head is written, even if the body goes on trickling.
    --m_open;
    if (reply.mode == Reply::Mode::trickle) {
        // A child of the socket, so the dripping stops when the socket is deleted after a
        // disconnect.
        auto* timer = new QTimer(socket);
        connect(timer, &QTimer::timeout, socket, [socket] { socket->write("x"); });
        timer->start(50);
        return;
    }
    socket->write(reply.body);
    socket->disconnectFromHost();
}
