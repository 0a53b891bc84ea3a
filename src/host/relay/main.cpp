// The native-messaging host that the browser manifests name. Browsers start a process per message,
// and most of a full host's time goes into loading its libraries; this one links none but the C++
// runtime. When the main application runs, it passes each request to the application's socket and
// each whole reply back. Otherwise, and for a request the application does not answer as it should,
// the full host serves the browser.
#include "host/HostSocket.h"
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

constexpr char kFullHostName[] = "qltpass-host-serve";
// A request above this is never read: the full host refuses it unread (NativeMessageStream's limit).
constexpr std::uint32_t kMaxRequestLength = 64u * 1024 * 1024;

constexpr char kUsage[] = "사용법: qltpass-host chrome-extension://확장-프로그램-ID/\n"
                          "브라우저가 QLT Pass 확장 프로그램의 요청마다 시작하는 프로그램이에요. 표준 입력으로 "
                          "받은 요청을 실행 중인 QLT Pass에 전하고, 답을 표준 출력으로 돌려줘요. QLT Pass가 "
                          "실행 중이 아니거나 제때 답하지 않으면 qltpass-host-serve가 대신 답해요.\n"
                          "  qltpass-host --help   이 도움말을 보여 줘요.\n";

using Clock = std::chrono::steady_clock;

int remainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return int(std::clamp<long long>(left, 0, 24LL * 3600 * 1000));
}

// poll() until something is ready, the time-out passes (0) or it fails (-1); -1 ms waits forever.
int pollFor(pollfd* fds, nfds_t count, int timeoutMs)
{
    int result = 0;
    do {
        result = ::poll(fds, count, timeoutMs);
    } while (result < 0 && errno == EINTR);
    return result;
}

// Reads exactly `size` bytes unless input ends or fails first; gives how many arrived.
std::size_t readFully(int fd, char* data, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        done += std::size_t(n);
    }
    return done;
}

bool writeFully(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

// The next item from the application, read no further than its end; nothing when the deadline passes
// or the connection ends or fails first.
std::optional<ReplyReader::State> readItem(int socket, ReplyReader& reader, Clock::time_point deadline)
{
    std::vector<char> buffer(64 * 1024);
    while (reader.state() == ReplyReader::State::reading) {
        pollfd fd {socket, POLLIN, 0};
        if (pollFor(&fd, 1, remainingMs(deadline)) <= 0) {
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

// The full host beside this executable; empty when this executable's own folder is unknown.
std::string fullHostPath()
{
    std::array<char, 4096> self {};
    const ssize_t length = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
    std::string program(self.data(), std::size_t(std::max<ssize_t>(length, 0)));
    if (program.empty() || program[0] != '/') {
        // Never a program found relative to the browser's working folder.
        std::fprintf(stderr, "qltpass-host: 자기 폴더를 찾지 못했어요\n");
        return {};
    }
    program.erase(program.rfind('/') + 1);
    return program + kFullHostName;
}

std::vector<char*> fullHostArguments(std::string& program, char** argv)
{
    std::vector<char*> arguments {program.data()};
    for (char** argument = argv[0] ? argv + 1 : argv; *argument; ++argument) {
        arguments.push_back(*argument);
    }
    arguments.push_back(nullptr);
    return arguments;
}

// Becomes the full host, with the same arguments and standard streams.
int becomeFullHost(char** argv)
{
    std::string program = fullHostPath();
    if (program.empty()) {
        return 1;
    }
    std::vector<char*> arguments = fullHostArguments(program, argv);
    ::execv(program.c_str(), arguments.data());
    std::fprintf(stderr, "qltpass-host: %s: %s\n", program.c_str(), std::strerror(errno));
    return 1;
}

// Lets the full host serve the rest of the browser's port, starting with `held`, the request already
// read: it writes to the browser itself, and this process feeds it the browser's input until either
// ends. Returns the full host's exit status.
int handOverToFullHost(const std::string& held, char** argv)
{
    std::string program = fullHostPath();
    int input[2];
    if (program.empty() || ::pipe2(input, O_CLOEXEC) != 0) {
        return 1;
    }
    std::vector<char*> arguments = fullHostArguments(program, argv);
    const pid_t child = ::fork();
    if (child < 0) {
        return 1;
    }
    if (child == 0) {
        if (::dup2(input[0], 0) == 0) {
            ::execv(program.c_str(), arguments.data());
        }
        std::fprintf(stderr, "qltpass-host: %s: %s\n", program.c_str(), std::strerror(errno));
        ::_exit(127);
    }
    ::close(input[0]);
    // Only the full host writes to the browser from now on: its end is the port's end.
    ::close(1);
    bool feeding = writeFully(input[1], held.data(), held.size());
    std::vector<char> buffer(64 * 1024);
    while (feeding) {
        // The pipe reports an error once the full host is gone, even while the browser is silent.
        std::array<pollfd, 2> fds {{{0, POLLIN, 0}, {input[1], 0, 0}}};
        if (pollFor(fds.data(), fds.size(), -1) < 0 || fds[1].revents != 0) {
            break;
        }
        ssize_t n = 0;
        do {
            n = ::read(0, buffer.data(), buffer.size());
        } while (n < 0 && errno == EINTR);
        feeding = n > 0 && writeFully(input[1], buffer.data(), std::size_t(n));
    }
    ::close(input[1]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

struct Request
{
    enum class Status
    {
        message,
        endOfInput, // before the first byte of a frame
        truncated, // inside a frame
        oversized, // only the length was read
    };
    Status status = Status::endOfInput;
    // The frame as read, length included.
    std::string bytes;
};

// The browser's next request from standard input, as NativeMessageStream reads it.
Request readRequest()
{
    Request request;
    request.bytes.resize(4);
    const std::size_t prefix = readFully(0, request.bytes.data(), 4);
    if (prefix < 4) {
        request.status = prefix == 0 ? Request::Status::endOfInput : Request::Status::truncated;
        return request;
    }
    std::uint32_t length = 0;
    std::memcpy(&length, request.bytes.data(), 4);
    if (length > kMaxRequestLength) {
        request.status = Request::Status::oversized;
        return request;
    }
    request.bytes.resize(4 + std::size_t(length));
    const bool whole = readFully(0, request.bytes.data() + 4, length) == length;
    request.status = whole ? Request::Status::message : Request::Status::truncated;
    return request;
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
        if (pollFor(&fd, 1, remainingMs(deadline.at())) <= 0) {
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

bool writeFrame(const std::string& body)
{
    const auto length = std::uint32_t(body.size());
    char prefix[4];
    std::memcpy(prefix, &length, 4);
    return writeFully(1, prefix, 4) && writeFully(1, body.data(), body.size());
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
            if (pollFor(fds.data(), fds.size(), -1) < 0 || fds[1].revents != 0) {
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
            return handOverToFullHost(request.bytes, argv);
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
            return handOverToFullHost(request.bytes, argv);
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
        return becomeFullHost(argv);
    }
    return relay(socket, deadlines, argv);
}
