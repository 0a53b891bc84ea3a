/*
 * Serves HTTPS on a loopback port and makes the short-lived certificates that such a server needs.
 * Each connection is encrypted with the given certificate and key; once the request's headers are
 * in, the target is recorded and given to the handler, whose reply is written whole or dripped
 * without end. TestCertificates::make runs the openssl program to create an authority and a server
 * certificate signed by it, so a client that trusts the authority can verify the server. The
 * server needs a running event loop on its thread.
 */
#include "support/LoopbackHttpsServer.h"

#include <QFile>
#include <QProcess>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTimer>

LoopbackHttpsServer::LoopbackHttpsServer(const QSslCertificate& certificate, QSslKey key, Handler handler)
    : m_certificate(certificate)
    , m_key(std::move(key))
    , m_handler(std::move(handler))
{
    listen(QHostAddress::LocalHost, 0);
}

QUrl LoopbackHttpsServer::url() const
{
    return QUrl(QStringLiteral("https://127.0.0.1:%1").arg(serverPort()));
}

// Takes over the raw descriptor in place of QTcpServer's own handling, because the connection
// needs a QSslSocket; such sockets do not show up in nextPendingConnection.
void LoopbackHttpsServer::incomingConnection(qintptr descriptor)
{
    auto* socket = new QSslSocket(this);
    socket->setSocketDescriptor(descriptor);
    socket->setLocalCertificate(m_certificate);
    socket->setPrivateKey(m_key);
    auto buffer = std::make_shared<QByteArray>();
    // Delivers decrypted bytes, so the handler runs only after the TLS handshake has succeeded. A
    // client that rejects the certificate leaves no target behind.
    connect(socket, &QSslSocket::readyRead, this, [this, socket, buffer] {
        buffer->append(socket->readAll());
        if (!buffer->contains("\r\n\r\n")) {
            return;
        }
        // "GET /a HTTP/1.1" splits into three parts, and part 1, "/a", is the target. value()
        // gives an empty target when the line has no second part.
        const QList<QByteArray> requestLine = buffer->left(buffer->indexOf("\r\n")).split(' ');
        const QByteArray target = requestLine.value(1);
        m_targets.append(target);
        const Reply reply = m_handler(target);
        buffer->clear();
        if (reply.trickle) {
            // Declares 1 GiB but sends 20 bytes a second, so the body never ends within a test and
            // the client must stop on a limit of its own.
            socket->write("HTTP/1.1 " + QByteArray::number(reply.status) + " X\r\nContent-Length: 1073741824\r\n\r\n");
            auto* drip = new QTimer(socket);
            connect(drip, &QTimer::timeout, socket, [socket] { socket->write("x"); });
            drip->start(50);
            return;
        }
        QByteArray answer = "HTTP/1.1 " + QByteArray::number(reply.status) + " X\r\nContent-Length: "
            + QByteArray::number(reply.body.size()) + "\r\nConnection: close\r\n\r\n" + reply.body;
        socket->write(answer);
        socket->disconnectFromHost();
    });
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    // Comes after the certificate and key are set, since the handshake uses them.
    socket->startServerEncryption();
}

// Leaves its keys and certificates as files in the folder. Without openssl or TLS support, or when
// a step fails, the result is a default-constructed TestCertificates.
TestCertificates TestCertificates::make(const QString& folder)
{
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (openssl.isEmpty() || !QSslSocket::supportsSsl()) {
        return TestCertificates();
    }
    // Runs in the folder, so the bare file names in the arguments below refer to files there. A
    // step that takes over 30 seconds counts as failed.
    auto run = [&](const QStringList& arguments) {
        QProcess process;
        process.setWorkingDirectory(folder);
        process.start(openssl, arguments);
        return process.waitForFinished(30'000) && process.exitCode() == 0;
    };
    QFile extensions(folder + QStringLiteral("/server.ext"));
    if (!extensions.open(QIODevice::WriteOnly)) {
        return TestCertificates();
    }
    extensions.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
    extensions.close();
    // Shared by both key-making steps. -nodes leaves the private keys unencrypted, so openssl asks
    // for no passphrase and QSslKey can read the file without one.
    const QStringList ec {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
        QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    // The order matters: the first step writes ca.key and ca.pem, the second server.key and the
    // request server.csr, and the third signs that request with the authority's files to give
    // server.pem. && stops at the first failure. Both certificates last one day, so they must be
    // made anew rather than kept.
    const bool made = run(QStringList {QStringLiteral("req"), QStringLiteral("-x509")} + ec
                          + QStringList {QStringLiteral("-days"), QStringLiteral("1"), QStringLiteral("-subj"),
                              QStringLiteral("/CN=QLT Pass test authority"), QStringLiteral("-addext"),
                              QStringLiteral("basicConstraints=critical,CA:TRUE"), QStringLiteral("-addext"),
                              QStringLiteral("keyUsage=critical,keyCertSign,cRLSign"), QStringLiteral("-keyout"),
                              QStringLiteral("ca.key"), QStringLiteral("-out"), QStringLiteral("ca.pem")})
        && run(QStringList {QStringLiteral("req")} + ec
            + QStringList {QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-keyout"),
                QStringLiteral("server.key"), QStringLiteral("-out"), QStringLiteral("server.csr")})
        && run({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), QStringLiteral("server.csr"),
            QStringLiteral("-CA"), QStringLiteral("ca.pem"), QStringLiteral("-CAkey"), QStringLiteral("ca.key"),
            QStringLiteral("-CAcreateserial"), QStringLiteral("-days"), QStringLiteral("1"), QStringLiteral("-extfile"),
            QStringLiteral("server.ext"), QStringLiteral("-out"), QStringLiteral("server.pem")});
    if (!made) {
        return TestCertificates();
    }
    auto read = [&](const QString& name) {
        QFile file(folder + QLatin1Char('/') + name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    // The authority's certificate comes first, then the server's own certificate and key; the
    // authority's key stays in the folder.
    return {QSslCertificate(read(QStringLiteral("ca.pem"))), QSslCertificate(read(QStringLiteral("server.pem"))),
        QSslKey(read(QStringLiteral("server.key")), QSsl::Ec)};
}
