#pragma once

#include <QString>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

class GroupFolder;
class MainProcessLock;
class SqliteSettingsStore;

// How long the application's end of the relay lets a connection be.
struct BrowserHostServerLimits
{
    // A connection that sends no request for this long is closed, and so is one that stalls this long
    // inside a request or while its reply is written.
    std::chrono::milliseconds idle = std::chrono::seconds(30);
    // While a request waits for the owner's password window, the relay hears so this often
    // (well inside the relay's HostSocket::RelayDeadlines::ownerGapMs).
    std::chrono::milliseconds ownerNotice = std::chrono::seconds(2);
};

// The running main application's end of the browser-host relay (qltpass-host): listens on
// HostSocket::kFileName in the group folder and serves each connection exactly as the full host
// serves its standard input and output, with the device owner asked by the password window as a
// process of its own. A connection gets a thread of its own with its own layers; only this user's
// processes are served. Everything runs on threads the server owns, so the caller's thread may block.
// Besides the reply frames, a connection gets HostSocket::kAcceptedNotice once accepted and
// HostSocket::kOwnerWaitNotice while a request waits for the owner.
class BrowserHostServer
{
public:
    // Connections served at once (a browser's open port holds one). When all are taken, a new one
    // takes the place of the one idle longest; when none is idle, it waits to be accepted.
    static constexpr int kMaxConnections = 32;

    // Listens while `lock` is held, replacing a socket file that a process gone before left; nothing
    // when the lock is not held or the socket cannot be made. `lock` must outlive the server.
    static std::unique_ptr<BrowserHostServer> start(const MainProcessLock& lock, const GroupFolder& group);
    static std::unique_ptr<BrowserHostServer> start(
        const MainProcessLock& lock, const GroupFolder& group, BrowserHostServerLimits limits);

    // Removes the socket, ends every connection and waits for their threads.
    ~BrowserHostServer();
    BrowserHostServer(const BrowserHostServer&) = delete;
    BrowserHostServer& operator=(const BrowserHostServer&) = delete;

    QString path() const { return m_path; }
    // Connections accepted from this user so far.
    int acceptedCount() const { return m_accepted; }
    // Connections whose threads have not ended and been reaped yet.
    int connectionCount() const { return m_connections; }

private:
    BrowserHostServer(QString path, int listening, int wake, BrowserHostServerLimits limits,
        std::unique_ptr<SqliteSettingsStore> sharedSuite);
    void run();

    QString m_path;
    // Found once, on the thread that starts the server: qltpass beside this program, as the full host finds it.
    QString m_promptProgram;
    BrowserHostServerLimits m_limits;
    // One handle on the shared settings for every connection. SQLite keeps a closed handle's
    // descriptor open while another handle of the process (the application's) holds a lock on the
    // file, so handles of the connections' own would pile up for as long as the application runs.
    // Nothing when it cannot be opened: each connection then opens its own.
    std::unique_ptr<SqliteSettingsStore> m_sharedSuite;
    int m_listening;
    // Wakes the accepting thread: to stop, or to reap a connection whose thread ended.
    int m_wake;
    std::atomic<bool> m_stopping = false;
    std::atomic<int> m_accepted = 0;
    std::atomic<int> m_connections = 0;
    std::thread m_acceptor;
};
