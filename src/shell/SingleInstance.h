#pragma once

#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

// One window application per user: the first instance listens on a local socket in
// $XDG_RUNTIME_DIR; a later start hands its wish (raise the window, accept a share) to it and ends.
class SingleInstance final : public QObject
{
    Q_OBJECT

public:
    static constexpr qsizetype kMaxMessage = 16 * 1024;

    explicit SingleInstance(QString socketPath, QObject* parent = nullptr);
    ~SingleInstance() override;

    // $XDG_RUNTIME_DIR/qltpass.socket
    static QString defaultSocketPath();

    // Whether an instance listens on `socketPath` now (it is connected to and let go at once).
    static bool listens(const QString& socketPath);

    // Sends one message ("raise", or "accept-share" and a URL) to a running instance; true when
    // one took it.
    static bool sendRaise(const QString& socketPath);
    static bool sendAcceptShare(const QString& socketPath, const QString& url);

    // Starts listening; false when another instance already does.
    bool listen();
    // Stops listening and drops the connections not yet answered, when this instance starts to
    // quit: a later start then waits for it (MainProcessLock) instead of handing it a wish.
    void close();

signals:
    void raiseRequested();
    void shareReceived(const QString& url);

private:
    static bool send(const QString& socketPath, const QByteArray& message);
    void accept();
    void read(QLocalSocket* socket);

    QString m_path;
    QLocalServer* m_server = nullptr;
};
