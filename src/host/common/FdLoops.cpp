/*
 * Blocking loops over raw descriptors that keep no state between calls. The two readers differ on
 * failure: readFully keeps the partial count and flags it, readUpTo drops what it had.
 */
#include "host/common/FdLoops.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace FdLoops {

int pollFor(pollfd* fds, nfds_t count, int timeoutMs)
{
    int result = 0;
    do {
        result = ::poll(fds, count, timeoutMs);
    } while (result < 0 && errno == EINTR);
    return result;
}

ReadCount readFully(int fd, char* data, std::size_t size)
{
    ReadCount count;
    while (count.bytes < size) {
        const ssize_t n = ::read(fd, data + count.bytes, size - count.bytes);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            count.failed = true;
        }
        // Zero is the end of input and leaves `failed` false, which tells a short count from an
        // error.
        if (n <= 0) {
            break;
        }
        count.bytes += std::size_t(n);
    }
    return count;
}

std::optional<std::string> readUpTo(int fd, std::size_t limit, std::size_t reserve)
{
    std::string data;
    data.reserve(reserve);
    char buffer[16384];
    while (data.size() < limit) {
        // Never asks past `limit`: for 20000, first 16384 bytes, then at most 3616. A full result
        // doesn't show whether more follows, so sealingKey asks for one byte extra.
        const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, limit - data.size()));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return std::nullopt;
        }
        if (n == 0) {
            break;
        }
        data.append(buffer, std::size_t(n));
    }
    return data;
}

bool writeFully(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Zero counts as failure too, since retrying without progress could loop forever.
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

} // namespace FdLoops
