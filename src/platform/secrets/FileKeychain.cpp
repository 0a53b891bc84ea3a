/*
 * Keeps each secret as one file in a folder per access group, and finds, adds and removes it by
 * account name. Each of the three first refuses an empty folder path or a bad account name, then
 * has openOwnFolder check the folder. find and remove go on through that open descriptor, while
 * add works by path, linking a finished temporary file into place. The folder path is the only
 * state, so the calls need no order.
 */
#include "platform/secrets/FileKeychain.h"

#include "host/common/HostNames.h"
#include "host/common/UniqueFd.h"
#include "platform/files/PrivateFiles.h"
#include "platform/files/XdgFolders.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 kMaxItemSize = HostNames::kMaxKeyItemSize;

bool isValidGroup(const QString& group)
{
    // The first character class leaves out the dot, so ".." is refused while "a.b" passes.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-][A-Za-z0-9._-]{0,127}$"));
    return pattern.match(group).hasMatch();
}

// True when the opened file or folder belongs to this user. Group or other bits on our own are
// taken away (`mode` is set); another user's is never used, whatever its mode.
bool isOwnPrivate(int fd, mode_t mode)
{
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid()) {
        return false;
    }
    // 0644 & 077 is 044, so the mode gets reset; 0600 & 077 is 0 and the file stays untouched. A
    // failed fchmod counts as not private.
    return (st.st_mode & 077) == 0 || ::fchmod(fd, mode) == 0;
}

// The folder opened without following a link, or -1. errno is ENOENT only when it does not exist.
int openOwnFolder(const QString& folder)
{
    // O_NOFOLLOW covers only the last part of the path; links in the parent folders are still
    // followed.
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || !isOwnPrivate(fd, 0700)) {
        ::close(fd);
        // Set after close, which may change errno itself. Callers read ENOENT as notFound, so a
        // refused folder must carry another value.
        errno = EPERM;
        return -1;
    }
    return fd;
}

} // namespace

FileKeychain::FileKeychain(const QString& accessGroup)
{
    // A refused name leaves m_folder empty, which find, add and remove each answer with failure.
    if (isValidGroup(accessGroup)) {
        m_folder = XdgFolders::dataHome() + u'/' + QLatin1String(HostNames::kAppFolderName) + u'/'
            + QLatin1String(HostNames::kKeychainFolderName) + u'/' + accessGroup;
    }
}

FileKeychain FileKeychain::inFolder(const QString& folder)
{
    FileKeychain keychain;
    // cleanPath drops a trailing slash, with which open would follow a link in spite of
    // O_NOFOLLOW.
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
    const UniqueFd folder(openOwnFolder(m_folder));
    if (folder.get() < 0) {
        return {errno == ENOENT ? Status::notFound : Status::failure, {}};
    }
    const QByteArray name = QFile::encodeName(account);
    // Opened relative to the checked descriptor, so a folder swapped in at the same path meanwhile
    // is not the one read.
    const UniqueFd file(::openat(folder.get(), name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (file.get() < 0) {
        return {errno == ENOENT ? Status::notFound : Status::failure, {}};
    }
    struct stat st
    {
    };
    // The size is tested here to refuse a large file before reading, and again in the loop because
    // the file may grow after fstat.
    if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxItemSize
        || !isOwnPrivate(file.get(), 0600)) {
        return {Status::failure, {}};
    }
    QByteArray data;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Exactly kMaxItemSize bytes still pass; one more fails the lookup and no partial data is
        // returned.
        if (n < 0 || data.size() + n > kMaxItemSize) {
            return {Status::failure, {}};
        }
        if (n == 0) {
            break;
        }
        data.append(buffer, n);
    }
    return {Status::success, data};
}

Keychain::Status FileKeychain::add(const QString& account, const QByteArray& data)
{
    // The order matters: the folder is made only for a valid request, then opened once just to
    // check its owner and tighten its mode. The size limit is the one find applies, so an item
    // that was added can be read back.
    if (m_folder.isEmpty() || !isValidAccount(account) || data.size() > kMaxItemSize
        || !PrivateFiles::makeFolder(m_folder) || UniqueFd(openOwnFolder(m_folder)).get() < 0) {
        return Status::failure;
    }
    // The temporary file sits in the same folder because link(2) cannot cross file systems.
    const auto temporary = PrivateFiles::writeTemporary(m_folder, data);
    if (!temporary) {
        return Status::failure;
    }
    const QByteArray from = QFile::encodeName(*temporary);
    const QByteArray to = QFile::encodeName(m_folder + QLatin1Char('/') + account);
    // link(2) never replaces an existing name: of two concurrent adders exactly one wins.
    const int result = ::link(from.constData(), to.constData());
    // Saved before unlink can overwrite it. The temporary name goes in both cases: after a
    // successful link the data lives on under the account's name.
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
    const UniqueFd folder(openOwnFolder(m_folder));
    if (folder.get() < 0) {
        return errno == ENOENT ? Status::notFound : Status::failure;
    }
    const QByteArray name = QFile::encodeName(account);
    // unlinkat removes the name itself, so a link is deleted rather than its target, and with
    // flags 0 a folder is refused.
    if (::unlinkat(folder.get(), name.constData(), 0) != 0) {
        return errno == ENOENT ? Status::notFound : Status::failure;
    }
    PrivateFiles::syncFolder(m_folder);
    return Status::success;
}
