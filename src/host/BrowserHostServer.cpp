#include "host/BrowserHostServer.h"

#include "host/BrowserHostService.h"
#include "host/HostSocket.h"
#include "host/OwnerPromptProcess.h"
#include "platform/GroupFolder.h"
#include "platform/MainProcessLock.h"

#include <QFile>
#include <QThread>
#include <array>
#include <cerrno>
#include <list>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>

namespace {

void wakeUp(int wake)
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake, &one, sizeof(one));
}

// One accepted connection: its socket, which the accepting thread closes once the serving thread
// has ended, and that thread (a QThread: the owner prompt waits in an event loop of its own).
struct Connection
{
    int fd = -1;
    std::atomic<bool> done = false;
    std::unique_ptr<QThread> thread;

    Connection(int socket, int wake, const QString& promptProgram)
        : fd(socket)
        , thread(QThread::create([this, wake, promptProgram] {
            OwnerPromptProcess auth(promptProgram);
            try {
                BrowserHostService::serveSocket(fd, auth, {});
            } catch (...) {
                // No folders: the relay sees the connection end, and the browser its port closed.
            }
            // The relay waits for the end of the replies; the descriptor stays ours until reaped.
            ::shutdown(fd, SHUT_RDWR);
            done = true;
            wakeUp(wake);
        }))
    {
        thread->start();
    }

    ~Connection()
    {
        ::shutdown(fd, SHUT_RDWR);
        thread->wait();
        ::close(fd);
    }
};

} // namespace

std::unique_ptr<BrowserHostServer> BrowserHostServer::start(const MainProcessLock& lock, const GroupFolder& group)
{
    if (!lock.isHolding() || !group.isAvailable()) {
        return nullptr;
    }
    const QString path = group.filePath(QLatin1String(HostSocket::kFileName));
    const QByteArray encoded = QFile::encodeName(path);
    const auto address = HostSocket::address(encoded.toStdString());
    if (!address) {
        return nullptr;
    }
    const int listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listening < 0) {
        return nullptr;
    }
    // Only the holder of the lock gets here, so a socket file present is one left by a process gone.
    ::unlink(encoded.constData());
    // The folder (0700) already keeps others out; the file's own mode says the same.
    if (::bind(listening, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0
        || ::chmod(encoded.constData(), 0600) != 0 || ::listen(listening, SOMAXCONN) != 0) {
        ::close(listening);
        ::unlink(encoded.constData());
        return nullptr;
    }
    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
        ::close(listening);
        ::unlink(encoded.constData());
        return nullptr;
    }
    return std::unique_ptr<BrowserHostServer>(new BrowserHostServer(path, listening, wake));
}

BrowserHostServer::BrowserHostServer(QString path, int listening, int wake)
    : m_path(std::move(path))
    , m_promptProgram(OwnerPromptProcess::defaultProgram())
    , m_listening(listening)
    , m_wake(wake)
    , m_acceptor([this] { run(); })
{ }

BrowserHostServer::~BrowserHostServer()
{
    // Relays started from now on find no socket and start the full host.
    ::unlink(QFile::encodeName(m_path).constData());
    m_stopping = true;
    wakeUp(m_wake);
    m_acceptor.join();
    ::close(m_wake);
}

void BrowserHostServer::run()
{
    std::list<Connection> connections;
    while (!m_stopping) {
        std::array<pollfd, 2> fds {{{m_wake, POLLIN, 0}, {m_listening, POLLIN, 0}}};
        const nfds_t count = connections.size() < std::size_t(kMaxConnections) ? 2 : 1;
        if (::poll(fds.data(), count, -1) < 0) {
            continue; // EINTR; nothing else can fail here
        }
        if (fds[0].revents != 0) {
            std::uint64_t ignored = 0;
            [[maybe_unused]] const ssize_t n = ::read(m_wake, &ignored, sizeof(ignored));
            connections.remove_if([](const Connection& connection) { return connection.done.load(); });
        }
        if (m_stopping || count < 2 || fds[1].revents == 0) {
            continue;
        }
        const int fd = ::accept4(m_listening, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        if (!HostSocket::isPeerThisUser(fd)) {
            ::close(fd);
            continue;
        }
        ++m_accepted;
        connections.emplace_back(fd, m_wake, m_promptProgram);
    }
    ::close(m_listening);
    // Each connection's destructor ends its socket and waits for its thread.
    connections.clear();
}
