#pragma once

// Plain C++ and POSIX only: the relay that browsers start includes this and links no Qt.
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// The socket on which the running main application serves browser-host relays: in the group folder,
// beside "main-process.lock", so it is as private as the rest of the group folder (mode 0700).
namespace HostSocket {

inline constexpr char kFileName[] = "browser-host.socket";
// Below the data home; the same sub-path as GroupFolder's.
inline constexpr char kGroupSubPath[] = "/qltpass/group.com.feldmarrow.qltpass";

// Lexically cleaned, as the group folder's path is: no "//", "." or trailing "/", ".." resolved.
inline std::string cleanPath(const std::string& path)
{
    std::string result;
    std::size_t at = 0;
    while (at < path.size()) {
        const std::size_t end = std::min(path.find('/', at), path.size());
        const std::string part = path.substr(at, end - at);
        at = end + 1;
        if (part.empty() || part == ".") {
            continue;
        }
        if (part == "..") {
            result.erase(result.empty() ? 0 : result.rfind('/'));
            continue;
        }
        result += '/';
        result += part;
    }
    return result.empty() ? std::string("/") : result;
}

// The socket's path from the same environment GroupFolder reads: $XDG_DATA_HOME when absolute, else
// $HOME/.local/share with an absolute $HOME. Nothing without either.
inline std::optional<std::string> path(const char* xdgDataHome, const char* home)
{
    std::string base;
    if (xdgDataHome && xdgDataHome[0] == '/') {
        base = xdgDataHome;
    } else if (home && home[0] == '/') {
        base = std::string(home) + "/.local/share";
    } else {
        return std::nullopt;
    }
    return cleanPath(base) + kGroupSubPath + "/" + kFileName;
}

inline std::optional<std::string> pathFromEnvironment()
{
    return path(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
}

// The address of `path`, or nothing when it does not fit sun_path with its terminating zero.
inline std::optional<sockaddr_un> address(const std::string& path)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof(address.sun_path)) {
        return std::nullopt;
    }
    path.copy(address.sun_path, path.size());
    return address;
}

// Whether the process at the other end of the connected socket `fd` runs as this user. Checked on
// both ends: only the same user may ask for that user's logins, and be asked.
inline bool isPeerThisUser(int fd)
{
    ucred peer {};
    socklen_t length = sizeof(peer);
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && length == sizeof(peer)
        && peer.uid == ::getuid();
}

} // namespace HostSocket
