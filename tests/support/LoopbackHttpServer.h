#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QStringList>
#include <QTcpServer>
#include <QUrl>
#include <chrono>
#include <functional>

// A small HTTP/1.1 server on 127.0.0.1 for tests of code that talks to outside services. It runs
// on the calling thread's event loop (QCoro::waitFor turns it), reads one request per connection
// (its body by Content-Length), answers with what the handler returns and closes the connection.
class LoopbackHttpServer : public QObject
{
public:
    struct Request
    {
        QByteArray method;
        QByteArray target; // path and query, as sent
        QByteArray body;
    };
    struct Reply
    {
        enum class Mode
        {
            answer, // status line, headers, body, close
            silent, // read the request, then never answer
            trickle, // headers of a long body, then one byte every 50 ms
            drop, // close the connection without an answer
        };
        int status = 200;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers; // sent after the standard ones
        bool declareLength = true; // Content-Length, else the body ends where the connection does
        Mode mode = Mode::answer;
        std::chrono::milliseconds delay {0}; // before answering
    };
    // Answers by the request's target alone.
    using Handler = std::function<Reply(const QByteArray& path)>;
    using RequestHandler = std::function<Reply(const Request& request)>;

    explicit LoopbackHttpServer(Handler handler);
    explicit LoopbackHttpServer(RequestHandler handler);

    // "http://127.0.0.1:<port>" followed by `path`.
    QUrl url(const QByteArray& path = {}) const;
    // Request targets in the order they arrived.
    const QList<QByteArray>& paths() const { return m_paths; }
    // The most requests that were unanswered at one time.
    int mostAtOnce() const { return m_mostAtOnce; }

private:
    void serve(class QTcpSocket* socket);
    void answer(class QTcpSocket* socket, const Reply& reply);

    RequestHandler m_handler;
    QTcpServer m_server;
    QList<QByteArray> m_paths;
    int m_open = 0;
    int m_mostAtOnce = 0;
};
