/*
 * Implements a one-holder lock and a small note on the same file. The constructor tries for an
 * exclusive flock and keeps the descriptor only on success, so a valid descriptor is what holding
 * means. The static functions open the file anew and need no lock object.
 */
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
    m_opened = true;
    // flock has no time limit of its own: the try is repeated until the deadline.
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        // Only a lock held elsewhere or an interrupted call is worth another try. With no patience
        // the deadline has already come, so one failed attempt ends it, leaving couldOpen() true
        // and isHolding() false.
        if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= deadline) {
            return;
        }
        ::usleep(20'000);
    }
    m_fd = std::move(fd);
}

// flock belongs to the open file, so this fresh descriptor conflicts even with a lock held by this
// same process. Asking for a shared lock keeps two simultaneous probes from taking each other for
// the holder.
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

bool MainProcessLock::setNote(const QByteArray& note) const
{
    // The order counts: an oversized note is refused before the old one is cut away. Emptying the
    // file first keeps a shorter note from ending in the tail of a longer one.
    if (!m_fd.valid() || note.size() > kMaxNote || ::ftruncate(m_fd.get(), 0) != 0) {
        return false;
    }
    qsizetype written = 0;
    while (written < note.size()) {
        const ssize_t n = ::pwrite(m_fd.get(), note.constData() + written, size_t(note.size() - written), written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        written += n;
    }
    return true;
}

QByteArray MainProcessLock::note(const GroupFolder& group)
{
    const QByteArray path = QFile::encodeName(group.filePath(QLatin1String(kFileName)));
    // Without O_CREAT a missing file simply gives an empty note, and O_NONBLOCK keeps the open
    // from waiting if a pipe lies there.
    const UniqueFd fd(::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd.valid()) {
        return {};
    }
    QByteArray note(kMaxNote, Qt::Uninitialized);
    qsizetype read = 0;
    while (read < note.size()) {
        const ssize_t n = ::pread(fd.get(), note.data() + read, size_t(note.size() - read), read);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        read += n;
    }
    // The buffer starts uninitialized, so it is cut to the bytes really read.
    note.truncate(read);
    return note;
}
