#include "host/BrowserHostServer.h"

#include "host/BrowserHostService.h"
#include "host/HostSocket.h"
#include "host/OwnerPromptProcess.h"
#include "host/relay/ReplyReader.h"
#include "platform/files/GroupFolder.h"
#include "platform/files/MainProcessLock.h"
#include "platform/files/SqliteSettingsStore.h"
#include "shared/browser/NativeMessageStream.h"

#include <QFile>
#include <QThread>
#include <algorithm>
#include <array>
#include <cerrno>
#include <list>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>

using SteadyClock = std::chrono::steady_clock;

namespace {

static_assert(ReplyReader::kMaxReplyLength == NativeMessageStream::kMaxReplyLength);

void wakeUp(int wake)
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake, &one, sizeof(one));
}

// A notice in the place of a frame's length. Never waits: a relay that does not read misses it.
void sendNotice(int fd, std::uint32_t word)
{
    [[maybe_unused]] const ssize_t n = ::send(fd, &word, sizeof(word), MSG_NOSIGNAL | MSG_DONTWAIT);
}

// One accepted connection: its socket, which the accepting thread closes once the serving thread
// has ended, and that thread (a QThread: the owner prompt waits in an event loop of its own).
struct Connection
{
    enum class Phase
    {
        idle, // waiting for the first byte of a request
        busy, // inside a request or its reply
        evicted, // its place was given to a new connection while it idled
    };

    int fd = -1;
    std::atomic<Phase> phase = Phase::idle;
    std::atomic<SteadyClock::rep> idleSince;
    std::atomic<bool> done = false;
    std::unique_ptr<QThread> thread;

    Connection(
        int socket, int wake, const QString& promptProgram, BrowserHostServerLimits limits, SettingsStore* sharedSuite)
        : fd(socket)
        , idleSince(SteadyClock::now().time_since_epoch().count())
        , thread(QThread::create([this, wake, promptProgram, limits, sharedSuite] {
            serve(wake, promptProgram, limits, sharedSuite);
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

    // Ends the connection if it is still idle; false when a request came first.
    bool evict()
    {
        Phase expected = Phase::idle;
        if (!phase.compare_exchange_strong(expected, Phase::evicted)) {
            return false;
        }
        ::shutdown(fd, SHUT_RDWR);
        return true;
    }

    void serve(int wake, const QString& promptProgram, BrowserHostServerLimits limits, SettingsStore* sharedSuite)
    {
        const int idleMs = int(std::max<qint64>(1, limits.idle.count()));
        // Writes that stall as long as an idle connection fail.
        const timeval timeout {idleMs / 1000, (idleMs % 1000) * 1000};
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
        bool betweenRequests = true;
        NativeMessageStream stream(
            [&](char* data, qint64 maxLength) -> qint64 {
                if (betweenRequests) {
                    idleSince = SteadyClock::now().time_since_epoch().count();
                    phase = Phase::idle;
                    wakeUp(wake); // a place may be free for a connection waiting to be accepted
                }
                pollfd ready {fd, POLLIN, 0};
                int result = 0;
                do {
                    result = ::poll(&ready, 1, idleMs);
                } while (result < 0 && errno == EINTR);
                if (result <= 0) {
                    return -1; // idle, or stalled inside a request, too long
                }
                if (betweenRequests) {
                    Phase expected = Phase::idle;
                    if (!phase.compare_exchange_strong(expected, Phase::busy)) {
                        return -1; // evicted
                    }
                    betweenRequests = false;
                }
                ssize_t n = 0;
                do {
                    n = ::recv(fd, data, size_t(maxLength), 0);
                } while (n < 0 && errno == EINTR);
                return n;
            },
            [&](const char* data, qint64 length) {
                while (length > 0) {
                    const ssize_t n = ::send(fd, data, size_t(length), MSG_NOSIGNAL);
                    if (n < 0 && errno == EINTR) {
                        continue;
                    }
                    if (n <= 0) {
                        return false;
                    }
                    data += n;
                    length -= n;
                }
                betweenRequests = true;
                return true;
            });
        OwnerPromptProcess auth(promptProgram);
        auth.setWaitingNotice(limits.ownerNotice, [this] { sendNotice(fd, HostSocket::kOwnerWaitNotice); });
        try {
            BrowserHostService::Options options;
            options.sharedSuite = sharedSuite;
            BrowserHostService::serveStream(stream, auth, options);
        } catch (...) {
            // No folders: the relay sees the connection end, and lets the full host say why.
        }
    }
};

} // namespace

std::unique_ptr<BrowserHostServer> BrowserHostServer::start(const MainProcessLock& lock, const GroupFolder& group)
{
    return start(lock, group, BrowserHostServerLimits {});
}

std::unique_ptr<BrowserHostServer> BrowserHostServer::start(
    const MainProcessLock& lock, const GroupFolder& group, BrowserHostServerLimits limits)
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
    return std::unique_ptr<BrowserHostServer>(
        new BrowserHostServer(path, listening, wake, limits, SqliteSettingsStore::open(group.sharedDefaultsFile())));
}

BrowserHostServer::BrowserHostServer(QString path, int listening, int wake, BrowserHostServerLimits limits,
    std::unique_ptr<SqliteSettingsStore> sharedSuite)
    : m_path(std::move(path))
    , m_promptProgram(OwnerPromptProcess::defaultProgram())
    , m_limits(limits)
    , m_sharedSuite(std::move(sharedSuite))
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
    const auto serving = [&] {
        return std::count_if(connections.cbegin(), connections.cend(), [](const Connection& connection) {
            return connection.phase != Connection::Phase::evicted && !connection.done;
        });
    };
    const auto anyIdle = [&] {
        return std::any_of(connections.cbegin(), connections.cend(),
            [](const Connection& connection) { return connection.phase == Connection::Phase::idle; });
    };
    // Gives the place of the connection idle longest; false when every one is inside a request. The
    // connections' threads move their times meanwhile, so the order is taken from one reading of each:
    // a comparison over live values is no order at all, and std::sort then runs past its range.
    const auto evictOne = [&] {
        std::vector<std::pair<SteadyClock::rep, Connection*>> idle;
        for (Connection& connection : connections) {
            if (connection.phase == Connection::Phase::idle) {
                idle.emplace_back(connection.idleSince.load(), &connection);
            }
        }
        std::sort(idle.begin(), idle.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        return std::any_of(idle.begin(), idle.end(), [](const auto& entry) { return entry.second->evict(); });
    };
    while (!m_stopping) {
        std::array<pollfd, 2> fds {{{m_wake, POLLIN, 0}, {m_listening, POLLIN, 0}}};
        // With every place taken by a request, a new connection waits in the backlog; a connection
        // that goes idle wakes this thread.
        const nfds_t count = serving() < kMaxConnections || anyIdle() ? 2 : 1;
        if (::poll(fds.data(), count, -1) < 0) {
            continue; // EINTR; nothing else can fail here
        }
        if (fds[0].revents != 0) {
            std::uint64_t ignored = 0;
            [[maybe_unused]] const ssize_t n = ::read(m_wake, &ignored, sizeof(ignored));
            connections.remove_if([](const Connection& connection) { return connection.done.load(); });
            m_connections = int(connections.size());
        }
        if (m_stopping || count < 2 || fds[1].revents == 0) {
            continue;
        }
        const int fd = ::accept4(m_listening, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        if (!HostSocket::isPeerThisUser(fd) || (serving() >= kMaxConnections && !evictOne())) {
            // Not this user's, or the idle one started a request meanwhile: the relay serves itself.
            ::close(fd);
            continue;
        }
        ++m_accepted;
        sendNotice(fd, HostSocket::kAcceptedNotice);
        connections.emplace_back(fd, m_wake, m_promptProgram, m_limits, m_sharedSuite.get());
        m_connections = int(connections.size());
    }
    ::close(m_listening);
    // Each connection's destructor ends its socket and waits for its thread.
    connections.clear();
    m_connections = 0;
}
