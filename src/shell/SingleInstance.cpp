/*
 * Speaks a one-line protocol over a local socket, so that a second start can pass its wish to the
 * first. The sender connects, writes one line and waits for the exact answer; the listener reads a
 * line from a connection, answers it and turns it into a signal. Nothing is received before listen
 * has succeeded or after close.
 */
#include "shell/SingleInstance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

namespace {
// Applies to each wait on its own, so a send that connects, writes and reads can block for longer
// than 3 seconds.
constexpr int kTimeoutMs = 3000;
const QByteArray kRaise = "raise";
const QByteArray kAcceptShare = "accept-share ";
const QByteArray kTaken = "ok\n";
} // namespace

SingleInstance::SingleInstance(QString socketPath, QObject* parent)
    : QObject(parent)
    , m_path(std::move(socketPath))
{ }

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultSocketPath()
{
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (folder.isEmpty()) {
        folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    }
    return QDir(folder).filePath(QStringLiteral("qltpass.socket"));
}

bool SingleInstance::listens(const QString& socketPath)
{
    QLocalSocket probe;
    probe.connectToServer(socketPath);
    return probe.waitForConnected(kTimeoutMs);
}

bool SingleInstance::sendRaise(const QString& socketPath)
{
    return send(socketPath, kRaise);
}

bool SingleInstance::sendAcceptShare(const QString& socketPath, const QString& url)
{
    return send(socketPath, kAcceptShare + url.toUtf8());
}

bool SingleInstance::send(const QString& socketPath, const QByteArray& message)
{
    // Leaves room for the newline: 16383 bytes pass and make a line of 16384, while 16384 are
    // refused.
    if (message.size() >= kMaxMessage) {
        return false;
    }
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(kTimeoutMs)) {
        return false;
    }
    socket.write(message + '\n');
    if (!socket.waitForBytesWritten(kTimeoutMs)) {
        return false;
    }
    // The answer may come in pieces. A timeout or a closed connection ends the loop, and a short
    // answer then fails the comparison.
    while (socket.bytesAvailable() < kTaken.size() && socket.waitForReadyRead(kTimeoutMs)) { }
    return socket.readAll() == kTaken;
}

bool SingleInstance::listen()
{
    // A live instance answers; a socket file left by one that died does not, and is replaced.
    if (listens(m_path)) {
        return false;
    }
    QLocalServer::removeServer(m_path);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_path)) {
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::accept);
    return true;
}

void SingleInstance::close()
{
    // The sockets are the server's children and go with it.
    delete m_server;
    m_server = nullptr;
}

void SingleInstance::accept()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
        // Bytes may have arrived before readyRead was connected, and no signal would announce
        // those again.
        read(socket);
    }
}

void SingleInstance::read(QLocalSocket* socket)
{
    // An unfinished line stays buffered until the next readyRead, but 16 KiB without a newline
    // ends the connection.
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() >= kMaxMessage) {
            socket->abort();
        }
        return;
    }
    const QByteArray line = socket->readLine(kMaxMessage).chopped(1);
    if (line == kRaise) {
        // Answers before emitting, because the sender's wait is limited and a handler may take
        // long.
        socket->write(kTaken);
        socket->flush();
        emit raiseRequested();
    } else if (line.startsWith(kAcceptShare)) {
        socket->write(kTaken);
        socket->flush();
        emit shareReceived(QString::fromUtf8(line.mid(kAcceptShare.size())));
    } else {
        socket->abort();
    }
}
