// The native-messaging host that the browser manifests name. Browsers start a process per message,
// and most of a full host's time goes into loading its libraries; this one links none but the C++
// runtime. When the main application runs, it hands the browser's bytes to the application's socket
// and back, unread. Otherwise it becomes the full host, which serves them itself.
#include "host/HostSocket.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr char kFullHostName[] = "qltpass-host-serve";

// A connected socket to the running application, or -1 when there is none we may use.
int connectToApplication()
{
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
    int result = 0;
    do {
        result = ::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address));
    } while (result != 0 && errno == EINTR);
    if (result != 0 || !HostSocket::isPeerThisUser(fd)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Becomes the full host beside this executable, with the same arguments and standard streams.
int becomeFullHost(char** argv)
{
    std::array<char, 4096> self {};
    const ssize_t length = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
    std::string program(self.data(), std::size_t(std::max<ssize_t>(length, 0)));
    if (program.empty() || program[0] != '/') {
        // Never a program found relative to the browser's working folder.
        std::fprintf(stderr, "qltpass-host: cannot find its own folder\n");
        return 1;
    }
    program.erase(program.rfind('/') + 1);
    program += kFullHostName;
    std::vector<char*> arguments {program.data()};
    for (char** argument = argv[0] ? argv + 1 : argv; *argument; ++argument) {
        arguments.push_back(*argument);
    }
    arguments.push_back(nullptr);
    ::execv(program.c_str(), arguments.data());
    std::fprintf(stderr, "qltpass-host: %s: %s\n", program.c_str(), std::strerror(errno));
    return 1;
}

// Bytes read from one side and not yet written to the other.
struct Pending
{
    std::array<char, 64 * 1024> data {};
    std::size_t begin = 0;
    std::size_t end = 0;

    bool empty() const { return begin == end; }
};

ssize_t readSome(int fd, Pending& into)
{
    ssize_t n = 0;
    do {
        n = ::read(fd, into.data.data(), into.data.size());
    } while (n < 0 && errno == EINTR);
    if (n > 0) {
        into.begin = 0;
        into.end = std::size_t(n);
    }
    return n;
}

// Writes what the file takes now; false on an error.
bool writeSome(int fd, Pending& from)
{
    ssize_t n = 0;
    do {
        n = ::write(fd, from.data.data() + from.begin, from.end - from.begin);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        return errno == EAGAIN || errno == EWOULDBLOCK;
    }
    from.begin += std::size_t(n);
    return true;
}

// Standard input to the socket and the socket to standard output, until the application has
// answered everything and closed. 0 when it closed after input ended; 1 when either side was lost
// first (the browser then sees its port closed, as when a full host ends).
int relay(int socket)
{
    // Only the socket: standard input and output are shared with the browser.
    ::fcntl(socket, F_SETFL, ::fcntl(socket, F_GETFL) | O_NONBLOCK);
    Pending up;
    Pending down;
    bool inputOpen = true;
    bool socketOpen = true;
    bool lost = false;
    while (socketOpen || !down.empty()) {
        std::array<pollfd, 3> fds {{{0, 0, 0}, {socket, 0, 0}, {1, 0, 0}}};
        fds[0].events = inputOpen && up.empty() ? POLLIN : 0;
        fds[1].events = short((up.empty() ? 0 : POLLOUT) | (socketOpen && down.empty() ? POLLIN : 0));
        fds[2].events = down.empty() ? 0 : POLLOUT;
        for (pollfd& fd : fds) {
            fd.fd = fd.events == 0 ? -1 : fd.fd;
        }
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return 1;
        }
        if (fds[0].revents != 0 && readSome(0, up) <= 0) {
            inputOpen = false;
            ::shutdown(socket, SHUT_WR);
        }
        if ((fds[1].revents & (POLLOUT | POLLERR)) && !up.empty() && !writeSome(socket, up)) {
            // The application went away: nothing more goes up, what it sent still comes down.
            lost = true;
            inputOpen = false;
            up = {};
        }
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = readSome(socket, down);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
                socketOpen = false;
                lost = lost || n < 0 || inputOpen;
            }
        }
        if (fds[2].revents != 0 && !writeSome(1, down)) {
            return 1; // the browser is gone
        }
    }
    return lost ? 1 : 0;
}

} // namespace

int main(int, char** argv)
{
    // A side that goes away must end a write with an error, not this process unannounced.
    std::signal(SIGPIPE, SIG_IGN);
    const int socket = connectToApplication();
    if (socket < 0) {
        return becomeFullHost(argv);
    }
    const int status = relay(socket);
    ::close(socket);
    return status;
}
