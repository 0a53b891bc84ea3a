#include "host/BrowserHostServer.h"
#include "host/HostSocket.h"
#include "host/OwnerPromptProcess.h"
#include "platform/files/GroupFolder.h"
#include "platform/files/MainProcessLock.h"
#include "shared/browser/NativeMessageStream.h"
#include "support/HostRun.h"
#include "support/TempHome.h"
#include "support/TestFiles.h"

#include <QFile>
#include <QProcess>
#include <atomic>
#include <csignal>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

// The relay and the application's end of it against what may sit on the socket: a listener that
// answers badly or not at all, a stopped or killed application, and more connections than places.
namespace RelayBounds {

const QByteArray kPeek = R"({"action":"peek","url":"x.test"})";
// The full host's answer to kPeek: the relay handed the request over.
const QByteArray kPeekReply = R"({"ok":true,"host":"x.test","items":[]})";
// A listener's own good answer, told apart from the full host's.
const QByteArray kListenerReply = R"({"ok":true,"from":"listener"})";

QByteArray framed(const QByteArray& body)
{
    return NativeMessageStream::frame(body);
}

QByteArray word(std::uint32_t value)
{
    QByteArray bytes(4, '\0');
    std::memcpy(bytes.data(), &value, 4);
    return bytes;
}

// Plain system calls only: these also run in a forked child.
bool sendAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

bool sendAll(int fd, const QByteArray& bytes)
{
    return sendAll(fd, bytes.constData(), std::size_t(bytes.size()));
}

bool readExactly(int fd, char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::read(fd, data, size);
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

void greet(int fd)
{
    const std::uint32_t accepted = HostSocket::kAcceptedNotice;
    sendAll(fd, reinterpret_cast<const char*>(&accepted), 4);
}

// Reads one request frame (the tests' requests are small).
bool takeRequest(int fd)
{
    std::uint32_t length = 0;
    static thread_local char body[4096];
    return readExactly(fd, reinterpret_cast<char*>(&length), 4) && length <= sizeof(body)
        && readExactly(fd, body, length);
}

// Says nothing more until the relay closes the connection.
void hold(int fd)
{
    char ignored[256];
    while (::read(fd, ignored, sizeof(ignored)) > 0) { }
}

// What a listener does with the one connection it accepts.
using Behaviour = std::function<void(int fd)>;

// A listener on the application's socket. `behaviour` runs on a thread, or with `ownProcess` in a
// forked process that a test may stop or kill; without one, nothing is ever accepted.
class Listener
{
public:
    Listener(const QString& path, const Behaviour& behaviour, bool ownProcess)
    {
        const auto address = HostSocket::address(QFile::encodeName(path).toStdString());
        m_listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        EXPECT_EQ(::bind(m_listening, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)), 0);
        EXPECT_EQ(::listen(m_listening, 8), 0);
        EXPECT_EQ(::pipe2(m_stop, O_CLOEXEC), 0);
        if (ownProcess) {
            m_child = ::fork();
            if (m_child == 0) {
                if (!behaviour) {
                    ::raise(SIGSTOP); // listening, never accepting
                    ::pause();
                }
                const int fd = ::accept4(m_listening, nullptr, nullptr, SOCK_CLOEXEC);
                behaviour(fd);
                ::_exit(0);
            }
            return;
        }
        if (!behaviour) {
            return;
        }
        m_thread = std::thread([this, behaviour] {
            std::array<pollfd, 2> fds {{{m_listening, POLLIN, 0}, {m_stop[0], POLLIN, 0}}};
            if (::poll(fds.data(), fds.size(), -1) <= 0 || fds[1].revents != 0) {
                return;
            }
            m_accepted = ::accept4(m_listening, nullptr, nullptr, SOCK_CLOEXEC);
            if (m_accepted >= 0) {
                behaviour(m_accepted);
            }
        });
    }

    ~Listener()
    {
        if (m_child > 0) {
            ::kill(m_child, SIGKILL);
            ::waitpid(m_child, nullptr, 0);
        }
        ::close(m_stop[1]);
        if (m_accepted >= 0) {
            ::shutdown(m_accepted, SHUT_RDWR);
        }
        if (m_thread.joinable()) {
            m_thread.join();
        }
        if (m_accepted >= 0) {
            ::close(m_accepted);
        }
        ::close(m_stop[0]);
        ::close(m_listening);
    }

private:
    int m_listening = -1;
    int m_stop[2] = {-1, -1};
    pid_t m_child = 0;
    std::atomic<int> m_accepted = -1;
    std::thread m_thread;
};

struct RelayRun
{
    bool finished = false;
    int exitCode = -1;
    QByteArray output;
};

// One relay as a browser starts it: `input` on standard input, which then ends.
RelayRun runRelay(const QByteArray& input, const QByteArray& deadlines)
{
    QProcessEnvironment environment = HostRun::withoutDisplay(OwnerPromptProcess::kProgramVariable);
    environment.insert(QString::fromLatin1(HostSocket::kDeadlinesVariable), QString::fromLatin1(deadlines));
    QProcess relay;
    relay.setProcessEnvironment(environment);
    relay.start(kQltpassHost, {HostRun::kOrigin});
    relay.write(input);
    relay.closeWriteChannel();
    RelayRun run;
    // Generous: the listeners never answer, so only the relay's own deadlines end a run.
    run.finished = relay.waitForFinished(120'000);
    run.exitCode = relay.exitStatus() == QProcess::NormalExit ? relay.exitCode() : -1;
    run.output = relay.readAllStandardOutput();
    return run;
}

class RelayBoundsTest : public ::testing::Test
{
protected:
    QString socketPath() const { return group.filePath(QLatin1String(HostSocket::kFileName)); }

    TempHome home;
    GroupFolder group;
    MainProcessLock mainProcess {group};
};

TEST_F(RelayBoundsTest, EveryHostileListenerLeavesTheBrowserOneWholeFrameInBoundedTime)
{
    // Short deadlines end the silent cases; what the browser gets does not depend on them.
    const QByteArray shortDeadlines = "300,300,300,1000";
    const QByteArray answer = framed(kListenerReply);
    const QByteArray cut = framed(QByteArray(100, 'x')).left(54);
    const QByteArray httpAnswer = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n";
    const QByteArray oversized = framed("{\"a\":\"" + QByteArray(2 * 1024 * 1024, 'x') + "\"}");
    const QByteArray halfOfAMegabyte = framed("{\"a\":\"" + QByteArray(1024 * 1024 - 8, 'x') + "\"}").left(512 * 1024);
    struct Case
    {
        const char* name;
        Behaviour behaviour; // none: never accepts
        bool ownProcess = false;
        int answeredWell = 0; // requests the listener answers before it fails
        QByteArray deadlines;
    };
    const Case cases[] = {
        {"silence before accepting", nullptr, false, 0, shortDeadlines},
        {"silence after accepting", [](int fd) { hold(fd); }, false, 0, shortDeadlines},
        {"garbage instead of the greeting",
            [&](int fd) {
                sendAll(fd, httpAnswer);
                hold(fd);
            },
            false, 0, shortDeadlines},
        {"silence after the request",
            [](int fd) {
                greet(fd);
                takeRequest(fd);
                hold(fd);
            },
            false, 0, shortDeadlines},
        {"garbage as the reply",
            [&](int fd) {
                greet(fd);
                takeRequest(fd);
                sendAll(fd, httpAnswer);
                hold(fd);
            },
            false, 0, shortDeadlines},
        {"a reply that is not JSON",
            [](int fd) {
                greet(fd);
                takeRequest(fd);
                sendAll(fd, framed("hello"));
                hold(fd);
            },
            false, 0, shortDeadlines},
        {"a cut reply, then the end",
            [&](int fd) {
                greet(fd);
                takeRequest(fd);
                sendAll(fd, cut);
            },
            false, 0, shortDeadlines},
        {"a cut reply, then silence",
            [&](int fd) {
                greet(fd);
                takeRequest(fd);
                sendAll(fd, cut);
                hold(fd);
            },
            false, 0, shortDeadlines},
        {"an oversized reply",
            [&](int fd) {
                greet(fd);
                takeRequest(fd);
                sendAll(fd, oversized); // fails once the relay has gone
            },
            false, 0, shortDeadlines},
        {"the greeting again instead of a reply",
            [](int fd) {
                greet(fd);
                takeRequest(fd);
                greet(fd);
                hold(fd);
            },
            false, 0, shortDeadlines},
        // The reply's deadline is far: only the owner's gap ends the wait.
        {"waiting for the owner, then silence",
            [](int fd) {
                greet(fd);
                takeRequest(fd);
                sendAll(fd, word(HostSocket::kOwnerWaitNotice));
                hold(fd);
            },
            false, 0, "60000,60000,300,600000"},
        // Only the limit on the owner's wait ends this one.
        {"waiting for the owner without end",
            [](int fd) {
                greet(fd);
                takeRequest(fd);
                while (sendAll(fd, word(HostSocket::kOwnerWaitNotice))) {
                    ::usleep(10'000);
                }
            },
            false, 0, "60000,60000,60000,300"},
        {"a stopped application, before accepting", nullptr, true, 0, shortDeadlines},
        {"a stopped application, while answering",
            [](int fd) {
                greet(fd);
                takeRequest(fd);
                ::raise(SIGSTOP);
            },
            true, 0, shortDeadlines},
        {"an application killed mid-reply",
            [&](int fd) {
                greet(fd);
                takeRequest(fd);
                sendAll(fd, halfOfAMegabyte);
                ::raise(SIGKILL);
            },
            true, 0, shortDeadlines},
        {"a good reply, then a cut one",
            [&](int fd) {
                greet(fd);
                takeRequest(fd);
                sendAll(fd, answer);
                takeRequest(fd);
                sendAll(fd, cut);
            },
            false, 1, shortDeadlines},
        {"a good reply, then silence",
            [&](int fd) {
                greet(fd);
                takeRequest(fd);
                sendAll(fd, answer);
                takeRequest(fd);
                hold(fd);
            },
            false, 1, shortDeadlines},
        {"a good reply, then a stop",
            [&](int fd) {
                greet(fd);
                takeRequest(fd);
                sendAll(fd, answer);
                takeRequest(fd);
                ::raise(SIGSTOP);
            },
            true, 1, shortDeadlines},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(socketPath());
        const Listener listener(socketPath(), c.behaviour, c.ownProcess);
        const RelayRun run = runRelay(framed(kPeek).repeated(c.answeredWell + 1), c.deadlines);
        ASSERT_TRUE(run.finished);
        // The requests the listener answered, then the full host's answer to the one it failed.
        EXPECT_EQ(run.output, answer.repeated(c.answeredWell) + framed(kPeekReply));
        EXPECT_EQ(run.exitCode, 0);
    }
}

TEST_F(RelayBoundsTest, ARequestOverTheLimitGoesToTheFullHostWhichRefusesIt)
{
    const Listener listener(
        socketPath(),
        [](int fd) {
            greet(fd);
            hold(fd);
        },
        false);
    const RelayRun run = runRelay(word(64u * 1024 * 1024 + 1), "60000,60000,60000,600000");
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.output, framed(R"({"ok":false,"error":"요청이 너무 커요"})"));
    EXPECT_EQ(run.exitCode, 1);
}

TEST_F(RelayBoundsTest, IdleConnectionsAndStalledRequestsAreClosed)
{
    const auto server
        = BrowserHostServer::start(mainProcess, group, {std::chrono::milliseconds(200), std::chrono::seconds(2)});
    ASSERT_TRUE(server);
    struct Case
    {
        const char* name;
        QByteArray sent;
    };
    for (const Case& c : {Case {"nothing", {}}, Case {"half a length", word(40).left(2)},
             Case {"half a request", framed(kPeek).left(10)}}) {
        SCOPED_TRACE(c.name);
        const auto address = HostSocket::address(QFile::encodeName(socketPath()).toStdString());
        const int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_EQ(::connect(client, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)), 0);
        char greeting[4];
        ASSERT_TRUE(readExactly(client, greeting, 4));
        EXPECT_EQ(QByteArray(greeting, 4), word(HostSocket::kAcceptedNotice));
        ASSERT_TRUE(sendAll(client, c.sent));
        // The server ends the connection at its idle deadline, with nothing more said.
        pollfd ended {client, POLLIN, 0};
        ASSERT_EQ(::poll(&ended, 1, 120'000), 1);
        char after = 0;
        EXPECT_EQ(::read(client, &after, 1), 0);
        ::close(client);
    }
}

// 32 relays hold the application's places while their ports stay open; the next request still gets
// the application, and a relay whose place was given away gets a new one with its next request.
TEST_F(RelayBoundsTest, ANewRequestIsServedWhileEveryPlaceIdles)
{
    const auto server = BrowserHostServer::start(mainProcess, group);
    ASSERT_TRUE(server);
    // Deadlines far beyond the test: a relay refused a place would wait, not hand over.
    QProcessEnvironment environment = HostRun::withoutDisplay(OwnerPromptProcess::kProgramVariable);
    environment.insert(QString::fromLatin1(HostSocket::kDeadlinesVariable), u"600000,600000,600000,600000"_qs);
    const auto ask = [](QProcess& relay) {
        relay.write(framed(kPeek));
        QByteArray output;
        while (output.size() < 4 + kPeekReply.size() && relay.waitForReadyRead(120'000)) {
            output += relay.readAllStandardOutput();
        }
        return output;
    };
    std::vector<std::unique_ptr<QProcess>> idle;
    for (int i = 0; i < BrowserHostServer::kMaxConnections; ++i) {
        idle.push_back(std::make_unique<QProcess>());
        idle.back()->setProcessEnvironment(environment);
        idle.back()->start(kQltpassHost, {HostRun::kOrigin});
        ASSERT_EQ(ask(*idle.back()), framed(kPeekReply)) << i;
    }
    EXPECT_EQ(server->acceptedCount(), BrowserHostServer::kMaxConnections);

    const HostRun::Result next = HostRun::exchange(kQltpassHost, framed(kPeek), environment);
    EXPECT_EQ(next.exitCode, 0);
    EXPECT_EQ(next.replies, std::vector<QByteArray> {kPeekReply});
    EXPECT_EQ(server->acceptedCount(), BrowserHostServer::kMaxConnections + 1);

    for (const auto& relay : idle) {
        EXPECT_EQ(ask(*relay), framed(kPeekReply));
    }
    // At least the relay that lost its place connected again.
    EXPECT_GT(server->acceptedCount(), BrowserHostServer::kMaxConnections + 1);
    for (const auto& relay : idle) {
        relay->closeWriteChannel();
        ASSERT_TRUE(relay->waitForFinished(120'000));
        EXPECT_EQ(relay->exitCode(), 0);
    }
}

} // namespace RelayBounds
