/*
 * Creates owner-only folders and writes files whose contents reach the disk before their final
 * name does. writeAtomically chains the steps: writeTemporary makes and flushes a new file next to
 * the target, rename puts it in place, and syncFolder flushes the folder entry. The write
 * functions do not create the folder, so makeFolder has to come first. Failures come back as false
 * or nothing, without the errno behind them.
 */
#include "platform/PrivateFiles.h"

#include "platform/Crypto.h"
#include "platform/XdgFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Loops because write may take only part of the data; a call interrupted by a signal is repeated.
// Empty data succeeds without a write.
bool writeAll(int fd, const QByteArray& data)
{
    const char* p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

} // namespace

bool PrivateFiles::makeFolder(const QString& path)
{
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    const QStringList parts = clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString current;
    // Builds the path one part at a time: "/a/b" tries "/a", then "/a/b". Parents that already
    // exist keep their mode.
    for (const QString& part : parts) {
        current += QLatin1Char('/') + part;
        const QByteArray native = QFile::encodeName(current);
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
    }
    const QByteArray native = QFile::encodeName(clean);
    struct stat st
    {
    };
    // EEXIST above also covers a plain file of that name, so the result has to be checked as a
    // folder here.
    if (::stat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return false;
    }
    // mkdir leaves an existing folder's mode alone, and only the folder's owner may normally
    // change it.
    if ((st.st_mode & 07777) != 0700 && st.st_uid == ::geteuid()) {
        ::chmod(native.constData(), 0700);
    }
    return true;
}

QString PrivateFiles::runtimeFolder()
{
    if (const auto runtime = XdgFolders::runtimeDir()) {
        return *runtime + QStringLiteral("/qltpass");
    }
    return XdgFolders::dataHome() + QStringLiteral("/qltpass/run");
}

std::optional<QString> PrivateFiles::writeTemporary(const QString& folder, const QByteArray& data)
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QString path = folder + QStringLiteral("/.tmp-") + QString::fromLatin1(Crypto::randomBytes(8).toHex());
        const QByteArray native = QFile::encodeName(path);
        const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            // O_EXCL refuses a name already taken, so a collision draws a new random name, up to
            // eight times. Other errors end the attempt at once.
            if (errno == EEXIST) {
                continue;
            }
            return std::nullopt;
        }
        // fchmod sets the exact mode whatever the umask removed at open. The fsync must precede
        // the caller's rename, or a crash could leave the final name on incomplete data.
        const bool ok = ::fchmod(fd, 0600) == 0 && writeAll(fd, data) && ::fsync(fd) == 0;
        const bool closed = ::close(fd) == 0;
        if (ok && closed) {
            return path;
        }
        ::unlink(native.constData());
        return std::nullopt;
    }
    return std::nullopt;
}

bool PrivateFiles::writeAtomically(const QString& path, const QByteArray& data)
{
    // The temporary file shares the target's folder because rename cannot cross file systems.
    const QString folder = QFileInfo(path).absolutePath();
    const auto temporary = writeTemporary(folder, data);
    if (!temporary) {
        return false;
    }
    const QByteArray from = QFile::encodeName(*temporary);
    if (::rename(from.constData(), QFile::encodeName(path).constData()) != 0) {
        ::unlink(from.constData());
        return false;
    }
    syncFolder(folder);
    return true;
}

void PrivateFiles::syncFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}
