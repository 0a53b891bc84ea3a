/*
 * Makes private folders and replaces files so that a reader sees either the old contents or the
 * complete new ones. Data goes to a temporary file in the target's folder, is flushed, and is then
 * renamed over the target, after which the folder is flushed too. Temporary names carry the
 * writer's pid, which lets removeLeftovers tell the remains of ended processes from files still
 * being written.
 */
#include "platform/files/PrivateFiles.h"

#include "platform/files/XdgFolders.h"
#include "platform/secrets/Crypto.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A write may take only part of the data, so it continues from where the last one stopped. An
// interrupted call is repeated.
bool writeAll(int fd, QByteArrayView data)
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

// Who wrote a temporary entry named "<tag>-<pid>-<rest>": its pid, 0 for "<tag>-<rest>" (an
// old name without one), nothing for a name of another tag.
std::optional<qint64> writerOf(const QString& name, const QStringList& tags)
{
    for (const QString& tag : tags) {
        const QString start = tag + QLatin1Char('-');
        if (!name.startsWith(start)) {
            continue;
        }
        const QString rest = name.mid(start.size());
        const qsizetype dash = rest.indexOf(QLatin1Char('-'));
        bool number = false;
        const qint64 pid = dash > 0 ? rest.left(dash).toLongLong(&number) : 0;
        // The digit test rejects forms that toLongLong accepts, such as "+12". With the tag
        // ".tmp", ".tmp-1234-ab" gives 1234, while ".tmp-ab" has no second dash and gives 0.
        if (number && pid > 0 && rest.left(dash).front().isDigit()) {
            return pid;
        }
        return 0;
    }
    return std::nullopt;
}

bool runs(qint64 pid)
{
    // EPERM: it runs, as another user.
    return pid == qint64(::getpid()) || ::kill(pid_t(pid), 0) == 0 || errno != ESRCH;
}

} // namespace

// The format that writerOf parses, for example ".tmp-1234-"; the two must change together.
QString PrivateFiles::temporaryPrefix(const QString& tag)
{
    return tag + QLatin1Char('-') + QString::number(::getpid()) + QLatin1Char('-');
}

// Removes entries with one of the tags whose writer has ended; this process's own are kept because
// its pid runs. Names without a pid go only when `withoutPid` is set, since nothing tells whether
// their writer is done. Symbolic links are not listed, so they stay.
void PrivateFiles::removeLeftovers(const QString& folder, const QStringList& tags, bool withoutPid)
{
    const QDir dir(folder);
    const QFileInfoList entries = dir.entryInfoList(
        QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QFileInfo& entry : entries) {
        const auto writer = writerOf(entry.fileName(), tags);
        if (!writer || (*writer == 0 && !withoutPid) || (*writer != 0 && runs(*writer))) {
            continue;
        }
        if (entry.isDir()) {
            QDir(entry.filePath()).removeRecursively();
        } else {
            QFile::remove(entry.filePath());
        }
    }
}

bool PrivateFiles::makeFolder(const QString& path)
{
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    const QStringList parts = clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString current;
    for (const QString& part : parts) {
        current += QLatin1Char('/') + part;
        const QByteArray native = QFile::encodeName(current);
        // An existing name is accepted here even if it is a file; for the last part the stat below
        // catches that. Missing parents get mode 0700 as well.
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
    }
    const QByteArray native = QFile::encodeName(clean);
    struct stat st
    {
    };
    if (::stat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return false;
    }
    // Only the last folder is tightened, and only if it is ours: an existing 0755 becomes 0700.
    // One of another owner keeps its mode and still counts as made.
    if ((st.st_mode & 07777) != 0700 && st.st_uid == ::geteuid()) {
        ::chmod(native.constData(), 0700);
    }
    return true;
}

// Only names the folder; creating it is left to the caller.
QString PrivateFiles::runtimeFolder()
{
    if (const auto runtime = XdgFolders::runtimeDir()) {
        return *runtime + QStringLiteral("/qltpass");
    }
    return XdgFolders::dataHome() + QStringLiteral("/qltpass/run");
}

namespace {

// A new file of mode 0600 with a unique name in `folder`; nothing when none could be made.
std::optional<std::pair<QString, int>> openTemporary(const QString& folder)
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        QString path = folder + QLatin1Char('/') + PrivateFiles::temporaryPrefix(QStringLiteral(".tmp"))
            + QString::fromLatin1(Crypto::randomBytes(8).toHex());
        const QByteArray native = QFile::encodeName(path);
        const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            // O_EXCL refuses a name that exists, which a new random part can solve. Any other
            // error would come back, so it ends the attempts.
            if (errno == EEXIST) {
                continue;
            }
            return std::nullopt;
        }
        // The umask can take bits away from the mode given to open: 0277 would leave 0400. fchmod
        // is not subject to it.
        if (::fchmod(fd, 0600) != 0) {
            ::close(fd);
            ::unlink(native.constData());
            return std::nullopt;
        }
        return std::pair {path, fd};
    }
    return std::nullopt;
}

// Flushes and closes `fd`, the file at `path`; removes the file unless `written` and both succeed.
bool finishTemporary(const QString& path, int fd, bool written)
{
    // The contents must be on disk before the rename, or a power loss could leave the new name on
    // an incomplete file. The close is a separate step so that it also happens after a failure.
    const bool ok = written && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (ok && closed) {
        return true;
    }
    ::unlink(QFile::encodeName(path).constData());
    return false;
}

// Takes over the temporary file: it ends up either at `path` or removed. Both must be on one file
// system for rename to work, which is why temporaries are made beside their target.
bool renameOver(const QString& from, const QString& path)
{
    const QByteArray native = QFile::encodeName(from);
    if (::rename(native.constData(), QFile::encodeName(path).constData()) != 0) {
        ::unlink(native.constData());
        return false;
    }
    PrivateFiles::syncFolder(QFileInfo(path).absolutePath());
    return true;
}

} // namespace

// The file returned is complete and flushed, and belongs to the caller, who must rename or remove
// it.
std::optional<QString> PrivateFiles::writeTemporary(const QString& folder, const QByteArray& data)
{
    const auto opened = openTemporary(folder);
    if (!opened) {
        return std::nullopt;
    }
    const auto& [path, fd] = *opened;
    if (!finishTemporary(path, fd, writeAll(fd, data))) {
        return std::nullopt;
    }
    return path;
}

bool PrivateFiles::writeAtomically(const QString& path, const QByteArray& data)
{
    const QString folder = QFileInfo(path).absolutePath();
    const auto temporary = writeTemporary(folder, data);
    if (!temporary) {
        return false;
    }
    return renameOver(*temporary, path);
}

// Like writeAtomically, but `make` produces the data piece by piece, so it need not all be in
// memory. `write` refers to locals here and must not be kept after `make` returns.
bool PrivateFiles::writeAtomicallyWhileMade(
    const QString& path, const std::function<bool(const PartWriter& write)>& make, UniqueFd* replaced)
{
    const auto opened = openTemporary(QFileInfo(path).absolutePath());
    if (!opened) {
        return false;
    }
    // Named apart, not bound as a pair: the lambda below takes the descriptor.
    const QString& temporary = opened->first;
    const int fd = opened->second;
    bool failed = false;
    off_t written = 0;
    const PartWriter write = [&](QByteArrayView part) {
        // The first failure sticks, so no later part can land after a gap. The check after `make`
        // also reads it, in case `make` ignored the result and returned true.
        if (failed || !writeAll(fd, part)) {
            failed = true;
            return false;
        }
        // Only started here: the fsync below still waits for every byte.
        ::sync_file_range(fd, written, off_t(part.size()), SYNC_FILE_RANGE_WRITE);
        written += off_t(part.size());
        return true;
    };
    bool made = false;
    try {
        made = make(write);
    } catch (...) {
        // Closes and removes the temporary file before the exception goes on to the caller.
        finishTemporary(temporary, fd, false);
        throw;
    }
    if (!finishTemporary(temporary, fd, made && !failed)) {
        return false;
    }
    // This has to come before the rename, after which the path names the new file. The descriptor
    // keeps referring to the old one; if there was none, open yields -1.
    if (replaced) {
        // A path, not an opened file: nothing is read, and nothing waits on a special file there.
        replaced->reset(::open(QFile::encodeName(path).constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    }
    if (!renameOver(temporary, path)) {
        if (replaced) {
            replaced->reset(); // still in place: nothing was replaced
        }
        return false;
    }
    return true;
}

// Flushing the folder makes a rename in it last through a power loss. It reports nothing, so a
// failure here does not turn a finished replacement into an error.
void PrivateFiles::syncFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}
