#pragma once

// Plain C++ and POSIX only: the relay that browsers start includes this and links no Qt.
#include "host/common/HostNames.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// The socket on which the running main application serves browser-host relays: in the group folder,
// beside "main-process.lock", so it is as private as the rest of the group folder (mode 0700).
namespace HostSocket {

inline constexpr const char* kFileName = HostNames::kSocketFileName.data();

// Words the application writes in the place of a reply's length (native byte order, as the frames).
// No reply is ever that long, so the relay tells them apart by the length alone.
inline constexpr std::uint32_t kAcceptedNotice = 0xFFFFFFFFu; // once, when the connection is accepted
inline constexpr std::uint32_t kOwnerWaitNotice = 0xFFFFFFFEu; // the request waits for the owner; repeated

// How long the relay waits for the application, in milliseconds. A relay that gives up on a request
// of which it passed nothing on lets the full host answer it.
struct RelayDeadlines
{
    // From connecting until the application's kAcceptedNotice.
    int acceptMs = 2'000;
    // From sending a request until its reply, unless the application says it waits for the owner.
    int replyMs = 20'000;
    // After a kOwnerWaitNotice until the next one or the reply; the application repeats it far sooner.
    int ownerGapMs = 10'000;
    // A request that waits for the owner, from sending it until its reply.
    int ownerLimitMs = 600'000;
};

// When the relay stops waiting for the reply to a request sent at `sent`.
class ReplyDeadline
{
public:
    using Clock = std::chrono::steady_clock;

    ReplyDeadline(const RelayDeadlines& deadlines, Clock::time_point sent)
        : m_deadlines(deadlines)
        , m_sent(sent)
        , m_at(sent + std::chrono::milliseconds(deadlines.replyMs))
    { }

    Clock::time_point at() const { return m_at; }

    // The application said, at `now`, that the request waits for the owner.
    void ownerWaits(Clock::time_point now)
    {
        m_at = std::min(now + std::chrono::milliseconds(m_deadlines.ownerGapMs),
            m_sent + std::chrono::milliseconds(m_deadlines.ownerLimitMs));
    }

private:
    RelayDeadlines m_deadlines;
    Clock::time_point m_sent;
    Clock::time_point m_at;
};

// Test seam: "accept,reply,ownerGap,ownerLimit" in milliseconds replaces the relay's deadlines.
inline constexpr char kDeadlinesVariable[] = "QLTPASS_RELAY_DEADLINES";

// The deadlines `text` names in kDeadlinesVariable's form; the usual ones when it is unset or malformed.
inline RelayDeadlines relayDeadlines(const char* text)
{
    RelayDeadlines deadlines;
    if (!text) {
        return deadlines;
    }
    int values[4] = {};
    const char* at = text;
    for (int i = 0; i < 4; ++i) {
        char* end = nullptr;
        const long value = std::strtol(at, &end, 10);
        if (end == at || value < 0 || value > 24L * 3600 * 1000 || *end != (i < 3 ? ',' : '\0')) {
            return deadlines;
        }
        values[i] = int(value);
        at = end + 1;
    }
    return {values[0], values[1], values[2], values[3]};
}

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
    // Below the data home, as GroupFolder's path.
    std::string path = cleanPath(base);
    path.append("/").append(HostNames::kAppFolderName).append("/").append(HostNames::kGroupName);
    return path.append("/").append(HostNames::kSocketFileName);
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
