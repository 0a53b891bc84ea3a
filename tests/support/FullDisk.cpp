/*
 * Makes writes fail for lack of room in one of two ways, chosen once in the constructor by whether
 * the mount succeeded: a filler file that uses up the tmpfs, or a file-size limit of zero for the
 * process. fill and makeRoom switch between the two states and do nothing when already there.
 */
#include "support/FullDisk.h"

#include <QByteArray>
#include <QFile>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

QString fillerPath(const QString& folder)
{
    return folder + QStringLiteral("/filler");
}

} // namespace

FullDisk::FullDisk(const QString& folder)
    : m_folder(folder)
{
    const QByteArray path = QFile::encodeName(folder);
    m_mounted = ::mount("tmpfs", path.constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=4m,mode=0700") == 0;
    ::getrlimit(RLIMIT_FSIZE, &m_limit);
}

FullDisk::~FullDisk()
{
    // Comes first so that a lowered file-size limit does not outlive the object.
    makeRoom();
    if (m_mounted) {
        ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
    }
}

void FullDisk::fill()
{
    if (m_full) {
        return;
    }
    m_full = true;
    if (!m_mounted) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit none = m_limit;
        // Only the soft limit drops; the hard limit stays, so makeRoom may raise the soft one
        // again without privileges.
        none.rlim_cur = 0;
        ::setrlimit(RLIMIT_FSIZE, &none);
        return;
    }
    const int fd = ::open(QFile::encodeName(fillerPath(m_folder)).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    const QByteArray block(4096, 'f');
    while (fd >= 0 && ::write(fd, block.constData(), size_t(block.size())) > 0) { }
    // The last blocks a small write could still take.
    while (fd >= 0 && ::write(fd, block.constData(), 1) > 0) { }
    if (fd >= 0) {
        ::close(fd);
    }
}

void FullDisk::makeRoom()
{
    if (!m_full) {
        return;
    }
    m_full = false;
    if (!m_mounted) {
        ::setrlimit(RLIMIT_FSIZE, &m_limit);
        return;
    }
    QFile::remove(fillerPath(m_folder));
}
