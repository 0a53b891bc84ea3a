#pragma once

#include "host/common/FdLoops.h"
#include "host/common/HostNames.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// The browser's port as the plain hosts (the relay and the cold host) speak it: framed requests on
// standard input, framed replies on standard output, and the hand-over of the rest of the port to a
// program beside them. Nothing here but the C++ runtime and the system.
namespace Port {

// The program `name` beside this executable; empty when this executable's own folder is unknown.
// `who` names this program in messages.
inline std::string programBeside(const char* name, const char* who)
{
    std::array<char, 4096> self {};
    const ssize_t length = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
    std::string program(self.data(), std::size_t(std::max<ssize_t>(length, 0)));
    if (program.empty() || program[0] != '/') {
        // Never a program found relative to the browser's working folder.
        std::fprintf(stderr, "%s: 자기 폴더를 찾지 못했어요\n", who);
        return {};
    }
    program.erase(program.rfind('/') + 1);
    return program + name;
}

inline std::vector<char*> argumentsFor(std::string& program, char** argv)
{
    std::vector<char*> arguments {program.data()};
    for (char** argument = argv[0] ? argv + 1 : argv; *argument; ++argument) {
        arguments.push_back(*argument);
    }
    arguments.push_back(nullptr);
    return arguments;
}

// Becomes the program `name` beside this one, with the same arguments and standard streams.
inline int become(const char* name, char** argv, const char* who)
{
    std::string program = programBeside(name, who);
    if (program.empty()) {
        return 1;
    }
    std::vector<char*> arguments = argumentsFor(program, argv);
    ::execv(program.c_str(), arguments.data());
    std::fprintf(stderr, "%s: %s: %s\n", who, program.c_str(), std::strerror(errno));
    return 1;
}

// Lets the program `name` beside this one serve the rest of the browser's port, starting with `held`,
// the request already read: it writes to the browser itself, and this process feeds it the
// browser's input until either ends. Returns that program's exit status.
inline int handOver(const char* name, const std::string& held, char** argv, const char* who)
{
    std::string program = programBeside(name, who);
    int input[2];
    if (program.empty() || ::pipe2(input, O_CLOEXEC) != 0) {
        return 1;
    }
    std::vector<char*> arguments = argumentsFor(program, argv);
    const pid_t child = ::fork();
    if (child < 0) {
        return 1;
    }
    if (child == 0) {
        if (::dup2(input[0], 0) == 0) {
            ::execv(program.c_str(), arguments.data());
        }
        std::fprintf(stderr, "%s: %s: %s\n", who, program.c_str(), std::strerror(errno));
        ::_exit(127);
    }
    ::close(input[0]);
    // Only the full host writes to the browser from now on: its end is the port's end.
    ::close(1);
    bool feeding = FdLoops::writeFully(input[1], held.data(), held.size());
    std::vector<char> buffer(64 * 1024);
    while (feeding) {
        // The pipe reports an error once the full host is gone, even while the browser is silent.
        std::array<pollfd, 2> fds {{{0, POLLIN, 0}, {input[1], 0, 0}}};
        if (FdLoops::pollFor(fds.data(), fds.size(), -1) < 0 || fds[1].revents != 0) {
            break;
        }
        ssize_t n = 0;
        do {
            n = ::read(0, buffer.data(), buffer.size());
        } while (n < 0 && errno == EINTR);
        feeding = n > 0 && FdLoops::writeFully(input[1], buffer.data(), std::size_t(n));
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
inline Request readRequest()
{
    Request request;
    request.bytes.resize(4);
    const std::size_t prefix = FdLoops::readFully(0, request.bytes.data(), 4).bytes;
    if (prefix < 4) {
        request.status = prefix == 0 ? Request::Status::endOfInput : Request::Status::truncated;
        return request;
    }
    std::uint32_t length = 0;
    std::memcpy(&length, request.bytes.data(), 4);
    // Never read: the full host refuses it unread.
    if (length > HostNames::kMaxRequestLength) {
        request.status = Request::Status::oversized;
        return request;
    }
    request.bytes.resize(4 + std::size_t(length));
    const bool whole = FdLoops::readFully(0, request.bytes.data() + 4, length).bytes == length;
    request.status = whole ? Request::Status::message : Request::Status::truncated;
    return request;
}

inline bool writeFrame(const std::string& body)
{
    const auto length = std::uint32_t(body.size());
    char prefix[4];
    std::memcpy(prefix, &length, 4);
    return FdLoops::writeFully(1, prefix, 4) && FdLoops::writeFully(1, body.data(), body.size());
}

} // namespace Port
