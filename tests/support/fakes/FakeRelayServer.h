#pragma once

#include "support/LoopbackHttpServer.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>
#include <functional>

// A relay on 127.0.0.1 for the Windows link and the updater, over LoopbackHttpServer: records each
// request's method, path, decoded query items and body, and answers what the handler returns. One
// request per connection.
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
    LoopbackHttpServer::Reply answer(const LoopbackHttpServer::Request& received);

    Handler m_handler;
    QList<Request> m_requests;
    LoopbackHttpServer m_server;
};
