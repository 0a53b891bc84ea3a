#include "platform/files/MainProcessLock.h"

#include "platform/files/GroupFolder.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {
int openLockFile(const GroupFolder& group)
{
    const QByteArray path = QFile::encodeName(group.filePath(QLatin1String(MainProcessLock::kFileName)));
    return ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}
} // namespace

MainProcessLock::MainProcessLock(const GroupFolder& group, std::chrono::milliseconds patience)
{
    UniqueFd fd(openLockFile(group));
    if (!fd.valid()) {
        return;
    }
    // flock has no time limit of its own: the try is repeated until the deadline.
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= deadline) {
            return;
        }
        ::usleep(20'000);
    }
    m_fd = std::move(fd);
}

bool MainProcessLock::isHeld(const GroupFolder& group)
{
    // Closing it also drops our own shared lock, if we got it.
    const UniqueFd fd(openLockFile(group));
    if (!fd.valid()) {
        return false;
    }
    int result = 0;
    do {
        result = ::flock(fd.get(), LOCK_SH | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    return result != 0 && errno == EWOULDBLOCK;
}
