#pragma once

#include <cstddef>
#include <optional>
#include <poll.h>
#include <string>

// The read, write and poll loops of the plain hosts: each goes on over EINTR and short counts.
namespace FdLoops {

// poll() until something is ready, the time-out passes (0) or it fails (-1); -1 ms waits forever.
int pollFor(pollfd* fds, nfds_t count, int timeoutMs);

struct ReadCount
{
    std::size_t bytes = 0; // read before the input ended or failed
    bool failed = false; // a read failed
};

// Reads exactly `size` bytes unless input ends or fails first.
ReadCount readFully(int fd, char* data, std::size_t size);

// Up to `limit` bytes until the end of input, or nothing when a read fails. `reserve` is room
// taken at once.
std::optional<std::string> readUpTo(int fd, std::size_t limit, std::size_t reserve = 0);

// All `size` bytes, or false.
bool writeFully(int fd, const char* data, std::size_t size);

} // namespace FdLoops
