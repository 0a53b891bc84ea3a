// The native-messaging host that the browser manifests name. Browsers start a process per message,
// and most of a full host's time goes into loading its libraries; this one links none but the C++
// runtime. When the main application runs, it passes each request to the application's socket and
// each whole reply back. Otherwise the cold host (qltpass-host-cold) serves the browser, and for a
// request the application does not answer as it should, the full host does.
#include "host/HostSocket.h"
#include "host/common/FdLoops.h"
#include "host/relay/Port.h"
#include "host/relay/ReplyReader.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace Port;

constexpr char kSelf[] = "qltpass-host";
constexpr char kFullHostName[] = "qltpass-host-serve";
// With no application to serve, the cold host answers what it can and hands the rest to the full host.
constexpr char kColdHostName[] = "qltpass-host-cold";

constexpr char kUsage[] = "사용법: qltpass-host chrome-extension://확장-프로그램-ID/\n"
                          "브라우저가 QLT Pass 확장 프로그램의 요청마다 시작하는 프로그램이에요. 표준 입력으로 "
                          "받은 요청을 실행 중인 QLT Pass에 전하고, 답을 표준 출력으로 돌려줘요. QLT Pass가 "
                          "실행 중이 아니면 qltpass-host-cold가, 제때 답하지 않으면 qltpass-host-serve가 대신 "
                          "답해요.\n"
                          "  qltpass-host --help   이 도움말을 보여 줘요.\n";

using Clock = std::chrono::steady_clock;

int remainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return int(std::clamp<long long>(left, 0, 24LL * 3600 * 1000));
}

// The next item from the application, read no further than its end; nothing when the deadline passes
// or the connection ends or fails first.
std::optional<ReplyReader::State> readItem(int socket, ReplyReader& reader, Clock::time_point deadline)
{
    std::vector<char> buffer(64 * 1024);
    while (reader.state() == ReplyReader::State::reading) {
        pollfd fd {socket, POLLIN, 0};
        if (FdLoops::pollFor(&fd, 1, remainingMs(deadline)) <= 0) {
            return std::nullopt;
        }
        const ssize_t n = ::read(socket, buffer.data(), std::min(buffer.size(), reader.wanted()));
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
            return std::nullopt;
        }
        if (n > 0) {
            reader.feed(buffer.data(), std::size_t(n));
        }
    }
    return reader.state();
}

// A connected socket to the running application, once it has said it accepted the connection; -1
// when there is none we may use or it does not answer in time.
int connectToApplication(const HostSocket::RelayDeadlines& deadlines)
{
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(deadlines.acceptMs);
    const auto path = HostSocket::pathFromEnvironment();
    if (!path) {
        return -1;
    }
    const auto address = HostSocket::address(*path);
    if (!address) {
        return -1;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    // A listener whose backlog is full holds a connect for as long as the send time-out.
    const int connectMs = std::max(1, deadlines.acceptMs);
    const timeval timeout {connectMs / 1000, (connectMs % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
    int result = 0;
    do {
        result = ::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address));
    } while (result != 0 && errno == EINTR);
    if (result != 0 || !HostSocket::isPeerThisUser(fd)) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    ReplyReader reader;
    if (readItem(fd, reader, deadline) != ReplyReader::State::accepted) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sends one request and reads its one reply; nothing when the application does not answer in time
// with a whole reply. Only after the reply has come is anything written to the browser.
std::optional<std::string> exchange(int socket, const std::string& request, const HostSocket::RelayDeadlines& deadlines)
{
    HostSocket::ReplyDeadline deadline(deadlines, Clock::now());
    std::size_t written = 0;
    ReplyReader reader;
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        pollfd fd {socket, short(POLLIN | (written < request.size() ? POLLOUT : 0)), 0};
        if (FdLoops::pollFor(&fd, 1, remainingMs(deadline.at())) <= 0) {
            return std::nullopt;
        }
        if ((fd.revents & POLLOUT) && written < request.size()) {
            const ssize_t n = ::send(socket, request.data() + written, request.size() - written, MSG_NOSIGNAL);
            if (n < 0 && errno != EAGAIN && errno != EINTR) {
                return std::nullopt;
            }
            written += std::size_t(std::max<ssize_t>(n, 0));
        }
        if ((fd.revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
            continue;
        }
        const ssize_t n = ::read(socket, buffer.data(), std::min(buffer.size(), reader.wanted()));
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
            return std::nullopt;
        }
        if (n < 0) {
            continue;
        }
        reader.feed(buffer.data(), std::size_t(n));
        switch (reader.state()) {
        case ReplyReader::State::reading:
            break;
        case ReplyReader::State::ownerWait:
            // The application waits for the owner's password window: it reads the whole request first.
            if (written < request.size()) {
                return std::nullopt;
            }
            deadline.ownerWaits(Clock::now());
            reader.next();
            break;
        case ReplyReader::State::reply:
            if (written < request.size()) {
                return std::nullopt;
            }
            return reader.body();
        case ReplyReader::State::accepted:
        case ReplyReader::State::refused:
            return std::nullopt;
        }
    }
}

// Passes requests to the application one at a time, each whole reply back, until the browser's input
// ends (0). A request the application fails on, before anything of its reply was passed on, goes to
// the full host with the rest of the port; the status is then the full host's.
int relay(int socket, const HostSocket::RelayDeadlines& deadlines, char** argv)
{
    for (;;) {
        if (socket >= 0) {
            // Between requests the application may close an idle connection; anything else it sends
            // now is out of turn. Either way the next request gets a new connection.
            std::array<pollfd, 2> fds {{{0, POLLIN, 0}, {socket, POLLIN, 0}}};
            if (FdLoops::pollFor(fds.data(), fds.size(), -1) < 0 || fds[1].revents != 0) {
                ::close(socket);
                socket = -1;
            }
        }
        const Request request = readRequest();
        switch (request.status) {
        case Request::Status::endOfInput:
        case Request::Status::truncated:
            // As the full host: a frame cut by the end of input is dropped unanswered.
            if (socket >= 0) {
                ::close(socket);
            }
            return 0;
        case Request::Status::oversized:
            if (socket >= 0) {
                ::close(socket);
            }
            return handOver(kFullHostName, request.bytes, argv, kSelf);
        case Request::Status::message:
            break;
        }
        if (socket < 0) {
            socket = connectToApplication(deadlines);
        }
        const std::optional<std::string> reply
            = socket >= 0 ? exchange(socket, request.bytes, deadlines) : std::nullopt;
        if (!reply) {
            if (socket >= 0) {
                ::close(socket);
            }
            return handOver(kFullHostName, request.bytes, argv, kSelf);
        }
        if (!writeFrame(*reply)) {
            return 1; // the browser is gone
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (::isatty(0)) {
        std::fputs("qltpass-host: 브라우저가 시작하는 프로그램이라 표준 입력으로 요청을 기다려요. "
                   "사용법은 --help로 볼 수 있어요.\n",
            stderr);
    }
    // A side that goes away must end a write with an error, not this process unannounced.
    std::signal(SIGPIPE, SIG_IGN);
    const HostSocket::RelayDeadlines deadlines
        = HostSocket::relayDeadlines(std::getenv(HostSocket::kDeadlinesVariable));
    const int socket = connectToApplication(deadlines);
    if (socket < 0) {
        return become(kColdHostName, argv, kSelf);
    }
    return relay(socket, deadlines, argv);
}
