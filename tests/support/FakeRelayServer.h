#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QTcpServer>
#include <QUrl>
#include <functional>

// A relay on 127.0.0.1 for the Windows link: records each request's method, path, decoded query
// items and body, and answers what the handler returns. One request per connection.
class FakeRelayServer : public QObject
{
public:
    struct Request
    {
        QByteArray method;
        QString path;
        QList<QPair<QString, QString>> query; // decoded, in order
        QByteArray body;

        QString item(const QString& name) const;
        QString operation() const { return item(QStringLiteral("f")); }
    };
    struct Reply
    {
        int status = 200;
        QByteArray body;
        bool close = false; // drop the connection without an answer
        bool silent = false; // keep the connection open and never answer
    };
    using Handler = std::function<Reply(const Request&)>;

    explicit FakeRelayServer(Handler handler = {});
    void setHandler(Handler handler) { m_handler = std::move(handler); }

    // "http://127.0.0.1:<port>"
    QString baseAddress() const;
    const QList<Request>& requests() const { return m_requests; }
    QList<Request> requests(const QString& operation) const;
    void clear() { m_requests.clear(); }

private:
    void serve(class QTcpSocket* socket);

    Handler m_handler;
    QTcpServer m_server;
    QList<Request> m_requests;
};
