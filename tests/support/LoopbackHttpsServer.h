#pragma once

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>
#include <QUrl>
#include <functional>

// A small HTTPS server on 127.0.0.1 for tests: it answers each GET with what the handler returns
// for the request target and closes the connection (or trickles). TestCertificates makes a CA and a server
// certificate it signed, which tests hand to the client under test.
class LoopbackHttpsServer : public QTcpServer
{
public:
    struct Reply
    {
        int status = 200;
        QByteArray body;
        // Headers of a body of a gigabyte, then one byte every 50 ms for as long as the client reads.
        bool trickle = false;
    };
    using Handler = std::function<Reply(const QByteArray& target)>;

    LoopbackHttpsServer(const QSslCertificate& certificate, QSslKey key, Handler handler);

    // "https://127.0.0.1:<port>".
    QUrl url() const;
    const QList<QByteArray>& targets() const { return m_targets; }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    QSslCertificate m_certificate;
    QSslKey m_key;
    Handler m_handler;
    QList<QByteArray> m_targets;
};

// A throw-away certificate authority and a certificate for 127.0.0.1 signed by it, made with the
// openssl command. Empty when openssl is missing or fails.
struct TestCertificates
{
    QSslCertificate authority;
    QSslCertificate server;
    QSslKey serverKey;

    bool isValid() const { return !authority.isNull() && !server.isNull() && !serverKey.isNull(); }
    static TestCertificates make(const QString& folder);
};
