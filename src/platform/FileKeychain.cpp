/*
 * Stores each keychain item as one file, named after its account, in a folder per access group. An
 * access group that fails the pattern leaves the folder path empty, and find, add and remove then
 * return failure before touching the disk. Adding writes a temporary file first and then links it
 * to its final name, so a reader finds either no item or a whole one.
 */
#include "platform/FileKeychain.h"

#include "platform/PrivateFiles.h"
#include "platform/XdgFolders.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// 1 << 20 is 1,048,576 bytes; an item of exactly that size is accepted both when adding and when
// reading.
constexpr qint64 kMaxItemSize = 1 << 20;

bool isValidGroup(const QString& group)
{
    // The name becomes a path component: a slash is not in the set, and a leading dot is refused,
    // which rules out "." and "..".
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-][A-Za-z0-9._-]{0,127}$"));
    return pattern.match(group).hasMatch();
}

} // namespace

FileKeychain::FileKeychain(const QString& accessGroup)
{
    if (isValidGroup(accessGroup)) {
        m_folder = XdgFolders::dataHome() + QStringLiteral("/qltpass/keychain/") + accessGroup;
    }
}

FileKeychain FileKeychain::inFolder(const QString& folder)
{
    FileKeychain keychain;
    // The folder is taken as given, without the access group pattern.
    keychain.m_folder = QDir::cleanPath(folder);
    return keychain;
}

bool FileKeychain::isValidAccount(const QString& account)
{
    static const QRegularExpression pattern(QStringLiteral("^[a-z0-9-]{1,64}$"));
    return pattern.match(account).hasMatch();
}

Keychain::Lookup FileKeychain::find(const QString& account) const
{
    if (m_folder.isEmpty() || !isValidAccount(account)) {
        return {Status::failure, {}};
    }
    const QByteArray path = QFile::encodeName(m_folder + QLatin1Char('/') + account);
    // With O_NOFOLLOW a symbolic link in the item's place makes open fail with an error other than
    // ENOENT, so it counts as failure and not as notFound.
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return {errno == ENOENT ? Status::notFound : Status::failure, {}};
    }
    struct stat st
    {
    };
    // Checked on the open descriptor, so the answer is about the very file that is read next, even
    // if the name is replaced meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxItemSize) {
        ::close(fd);
        return {Status::failure, {}};
    }
    QByteArray data;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // The limit is tested again on each piece because the file may have grown since fstat.
        if (n < 0 || data.size() + n > kMaxItemSize) {
            ::close(fd);
            return {Status::failure, {}};
        }
        if (n == 0) {
            break;
        }
        data.append(buffer, n);
    }
    ::close(fd);
    return {Status::success, data};
}

Keychain::Status FileKeychain::add(const QString& account, const QByteArray& data)
{
    if (m_folder.isEmpty() || !isValidAccount(account) || data.size() > kMaxItemSize
        || !PrivateFiles::makeFolder(m_folder)) {
        return Status::failure;
    }
    // The temporary file goes into the same folder because a hard link cannot cross file systems.
    const auto temporary = PrivateFiles::writeTemporary(m_folder, data);
    if (!temporary) {
        return Status::failure;
    }
    const QByteArray from = QFile::encodeName(*temporary);
    const QByteArray to = QFile::encodeName(m_folder + QLatin1Char('/') + account);
    // link(2) never replaces an existing name: of two concurrent adders exactly one wins.
    const int result = ::link(from.constData(), to.constData());
    // Saved at once, since the unlink that follows may overwrite errno.
    const int error = errno;
    ::unlink(from.constData());
    if (result != 0) {
        return error == EEXIST ? Status::duplicateItem : Status::failure;
    }
    PrivateFiles::syncFolder(m_folder);
    return Status::success;
}

Keychain::Status FileKeychain::remove(const QString& account)
{
    if (m_folder.isEmpty() || !isValidAccount(account)) {
        return Status::failure;
    }
    const QByteArray path = QFile::encodeName(m_folder + QLatin1Char('/') + account);
    if (::unlink(path.constData()) != 0) {
        return errno == ENOENT ? Status::notFound : Status::failure;
    }
    PrivateFiles::syncFolder(m_folder);
    return Status::success;
}
